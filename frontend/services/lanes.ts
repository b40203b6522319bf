// Isolated worktree lanes kept by the sidecar, one per pane when the setting asks for them.
import { segment, sidecarFetch } from "./sidecar";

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

const post = <T>(path: string, body?: unknown) =>
  sidecarFetch<T>(path, { method: "POST", ...(body !== undefined ? { body: JSON.stringify(body) } : {}) });

export async function createLane(req: CreateLaneRequest): Promise<CreatedLane> {
  const r = await post<Partial<CreatedLane> | null>("/solo/lanes", req);
  return {
    laneId: typeof r?.laneId === "string" && r.laneId !== "" ? r.laneId : null,
    worktreePath: typeof r?.worktreePath === "string" ? r.worktreePath : null,
  };
}

/** The number of files changed in the lane's worktree. */
export async function observeLane(laneId: string): Promise<{ changedFiles: number }> {
  const r = await post<{ changedFiles?: unknown } | null>(`/solo/lanes/${segment(laneId)}/observe`);
  const n = Number(r?.changedFiles);
  return { changedFiles: Number.isFinite(n) && n >= 0 ? n : 0 };
}

export async function teardownWorkspaceLanes(projectId: string): Promise<void> {
  await post(`/solo/workspaces/${segment(projectId)}/teardown`);
}

export async function teardownTerminalLane(terminalId: string): Promise<void> {
  await post(`/solo/terminals/${segment(terminalId)}/teardown`);
}

export interface LiveLanes {
  workspaceId: string;
  terminalIds: string[];
  slotIds: string[];
}

export async function reconcileLanes(live: LiveLanes[]): Promise<void> {
  await post("/solo/reconcile", { live });
}
