// Home's words: the greeting, the counted words and the one-sentence summary.
import { formatAgo } from "../../state/format";

export function greeting(hour: number): string {
  if (hour < 5) return "Working late";
  if (hour < 12) return "Good morning";
  if (hour < 18) return "Good afternoon";
  return "Good evening";
}

export function countWord(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? "" : "s"}`;
}

export interface HomeCounts {
  projects: number;
  liveTerminals: number;
  liveProjects: number;
  agentsWorking: number;
  waiting: number;
}

export const NO_PROJECTS_TEXT = "Connect a folder, then run agents in Code or hand Factory a task to merge.";

export function homeSubtitle(c: HomeCounts, latest: { name: string; lastOpenedAt: string } | null, now: number = Date.now()): string {
  if (c.projects === 0 || !latest) return NO_PROJECTS_TEXT;
  if (c.waiting > 0) {
    const working = c.agentsWorking > 0 ? ` · ${countWord(c.agentsWorking, "agent")} working` : "";
    return `${countWord(c.waiting, "thing")} waiting on you${working}.`;
  }
  if (c.liveTerminals > 0) return `${countWord(c.liveTerminals, "session")} live across ${countWord(c.liveProjects, "project")}.`;
  return `Pick up where you left off in ${latest.name} — ${formatAgo(latest.lastOpenedAt, now)}.`;
}

/** Live terminals per project: every terminal that has not exited (a failed start still counts). */
export function liveTerminalsByProject(terminals: readonly { projectId: string; status: string }[]): Map<string, number> {
  const live = new Map<string, number>();
  for (const t of terminals) if (t.status !== "exited") live.set(t.projectId, (live.get(t.projectId) ?? 0) + 1);
  return live;
}
