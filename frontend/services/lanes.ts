// Isolated worktree lanes kept by the sidecar, one per pane when the setting asks for them.
import { sidecarPost } from "./sidecar";

export interface CreateLaneRequest {
  workspaceId: string;
  terminalId: string;
  slotId: string;
  resume: boolean;
  repoPath: string;
  baseBranch?: string;
  checkCommand?: string;
  isAgentLane: boolean;
}

export interface CreatedLane {
  laneId: string | null;
  worktreePath: string | null;
}

export async function createLane(req: CreateLaneRequest): Promise<CreatedLane> {
  const r = await sidecarPost<Partial<CreatedLane> | null>("/solo/lanes", req);
  return {
    laneId: typeof r?.laneId === "string" && r.laneId !== "" ? r.laneId : null,
    worktreePath: typeof r?.worktreePath === "string" ? r.worktreePath : null,
  };
}

/** The number of files changed in the lane's worktree. */
export async function observeLane(laneId: string): Promise<{ changedFiles: number }> {
  const r = await sidecarPost<{ changedFiles?: unknown } | null>(`/solo/lanes/${encodeURIComponent(laneId)}/observe`, {});
  const n = Number(r?.changedFiles);
  return { changedFiles: Number.isFinite(n) && n >= 0 ? n : 0 };
}

export async function teardownProjectLanes(projectId: string): Promise<void> {
  await sidecarPost(`/solo/workspaces/${encodeURIComponent(projectId)}/teardown`, {});
}

export async function teardownTerminalLane(terminalId: string): Promise<void> {
  await sidecarPost(`/solo/terminals/${encodeURIComponent(terminalId)}/teardown`, {});
}

export interface LiveLanes {
  workspaceId: string;
  terminalIds: string[];
  slotIds: string[];
}

export async function reconcileLanes(live: LiveLanes[]): Promise<void> {
  await sidecarPost("/solo/reconcile", { live });
}
