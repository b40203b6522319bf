// Opt-in crew sync: while the user allows it, a summary of the recent missions of crew projects
// goes to the maker's cloud API, where its dashboard shows them; when the user opts out, the cloud
// is asked to forget this device's crews (an empty upload). Nothing is ever shown to the user:
// failures are retried on the next tick.
import { readStorage, writeStorage } from "../platform/local-storage";
import { loadAppState } from "../state/persistence";
import { cloudAuthHeaders, postToCloud, type CloudHeaders } from "./cloud";
import { fetchWorkCard, fetchWorkCards, type WorkCard } from "./work-cards";

/** "dirty" after an upload of at least one crew, "clean" after an upload of none. */
export const CREW_SYNC_CLOUD_KEY = "halvex.crewSyncCloud";
export const CREW_SYNC_PATH = "/api/crew/sync";
export const CREW_SYNC_FIRST_MS = 15_000;
export const CREW_SYNC_INTERVAL_MS = 30_000;
const MISSIONS_PER_PROJECT = 8;
const FINISHED_COUNTS_MS = 7 * 24 * 60 * 60 * 1000;
const FINISHED = new Set(["merged", "approved", "rejected", "canceled", "failed"]);

/** What a cycle needs of a project. */
export interface CrewProject {
  id: string;
  name?: string;
  path?: string;
  legacyTeamProjectId?: string;
}

export interface CrewEntry {
  externalId: string;
  missionId: string;
  name: string;
  repo?: string;
  status: unknown;
  updatedAt: unknown;
  payload: Record<string, unknown>;
}

// Shared by cycles and clearings, so uploads never overlap.
let running = false;

const obj = (v: unknown): Record<string, unknown> =>
  v !== null && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
const list = (v: unknown): Record<string, unknown>[] => (Array.isArray(v) ? v.map(obj) : []);
const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const text = (v: unknown): string | undefined => (typeof v === "string" && v.trim() !== "" ? v : undefined);
const orNull = (v: unknown): unknown => (v === undefined ? null : v);

function syncSwitchOn(): boolean {
  try {
    return loadAppState().settings.syncCrewsEnabled === true;
  } catch {
    return false;
  }
}

/** The time of a card as milliseconds; unreadable times count as the oldest. */
function cardTime(card: WorkCard): number {
  const t = typeof card.updatedAt === "string" ? Date.parse(card.updatedAt) : NaN;
  return Number.isNaN(t) ? -Infinity : t;
}

/** The cards worth sending: open missions, and finished ones updated in the last 7 days; newest first, 8 at most. */
export function recentMissionCards(cards: WorkCard[], nowMs: number): WorkCard[] {
  return cards
    .filter((card) => {
      const status = obj(card.mission).status;
      return !(typeof status === "string" && FINISHED.has(status)) || nowMs - cardTime(card) < FINISHED_COUNTS_MS;
    })
    .sort((a, b) => cardTime(b) - cardTime(a))
    .slice(0, MISSIONS_PER_PROJECT);
}

/** One uploaded crew entry from a work card's detail; keys in the order the cloud documents them. */
export function crewEntry(project: CrewProject, detail: WorkCard): CrewEntry {
  const mission = obj(detail.mission);
  const missionId = String(mission.id ?? "");
  const usage = list(detail.usage);
  const repo = text(mission.repoPath) ?? text(project.path);
  return {
    externalId: `${project.id}:${missionId}`,
    missionId,
    name: (text(mission.title) ?? text(project.name) ?? "Crew").trim(),
    ...(repo !== undefined ? { repo } : {}),
    status: mission.status,
    updatedAt: mission.updatedAt,
    payload: {
      brief: typeof mission.brief === "string" ? mission.brief : "",
      priority: orNull(mission.priority),
      missionBranch: orNull(mission.missionBranch),
      baseBranch: orNull(mission.baseBranch),
      targetBranch: orNull(mission.targetBranch),
      stages: detail.pipeline,
      agents: list(detail.roles).map((r) => ({
        role: r.role,
        name: r.name,
        status: r.status,
        activity: orNull(r.activity),
        model: r.model,
      })),
      cards: list(detail.boardCards)
        .filter((c) => c.archived !== true)
        .map((c) => ({
          id: c.id,
          title: c.title,
          stage: c.stage,
          assignedRole: c.assignedRoleKind,
          blocked: c.blocked,
          closed: c.closed,
          order: c.order,
        })),
      pullRequests: list(detail.pullRequests).map((p) => ({
        branch: p.branch,
        url: p.prUrl,
        status: p.status,
        targetBranch: p.targetBranch,
      })),
      costUsd: usage.reduce((sum, u) => sum + num(u.costUsd), 0),
      totalTokens: usage.reduce(
        (sum, u) => sum + num(u.inputTokens) + num(u.outputTokens) + num(u.cacheCreationTokens) + num(u.cacheReadTokens),
        0,
      ),
    },
  };
}

export function deviceName(): string {
  const platform = typeof navigator !== "undefined" && typeof navigator.platform === "string" ? navigator.platform.trim() : "";
  return `${platform || "device"} · Halvex Desktop`;
}

async function upload(crews: CrewEntry[], headers: CloudHeaders | null): Promise<void> {
  if (!headers) return;
  const status = await postToCloud(CREW_SYNC_PATH, headers, { appType: "desktop", deviceName: deviceName(), crews });
  if (status >= 200 && status < 300) writeStorage(CREW_SYNC_CLOUD_KEY, crews.length > 0 ? "dirty" : "clean");
}

async function entriesOf(project: CrewProject, nowMs: number): Promise<CrewEntry[]> {
  const out: CrewEntry[] = [];
  let cards: WorkCard[];
  try {
    cards = recentMissionCards(await fetchWorkCards(project.id), nowMs);
  } catch {
    return out;
  }
  for (const card of cards) {
    const missionId = obj(card.mission).id;
    if (typeof missionId !== "string" || missionId === "") continue;
    try {
      const detail = await fetchWorkCard(missionId);
      if (detail) out.push(crewEntry(project, detail));
    } catch {
      // This card is skipped; the others still go.
    }
  }
  return out;
}

/** One cycle: upload the crews while the switch is on, or clear the cloud's copy once it is off. */
export async function syncCrewsToCloud(projects: readonly CrewProject[]): Promise<void> {
  if (running) return;
  if (!syncSwitchOn()) {
    if (readStorage(CREW_SYNC_CLOUD_KEY) !== "clean") await clearCrewsInCloud();
    return;
  }
  running = true;
  try {
    const headers = await cloudAuthHeaders();
    if (!headers) return;
    const crewProjects = projects.filter((p) => !!p.legacyTeamProjectId);
    const nowMs = Date.now();
    const crews: CrewEntry[] = [];
    for (const project of crewProjects) crews.push(...(await entriesOf(project, nowMs)));
    // Crew projects but nothing read: the sidecar did not answer, and the cloud's copy stays.
    if (crewProjects.length > 0 && crews.length === 0) return;
    await upload(crews, headers);
  } catch {
    // Retried on the next tick.
  } finally {
    running = false;
  }
}

/** Asks the cloud to forget this device's crews (an empty upload), unless an upload is running. */
export async function clearCrewsInCloud(): Promise<void> {
  if (running) return;
  running = true;
  try {
    await upload([], await cloudAuthHeaders());
  } catch {
    // A pending clearing is retried by the next cycle while the key is not "clean".
  } finally {
    running = false;
  }
}
