// How the Factory views read a goal: its status label, the filters of the goal list, the ticks
// of its pass strip and the words of its card.
import type { Loop, LoopPass } from "./loops";

export const GOAL_STATUS_LABELS: Record<Loop["status"], string> = {
  idle: "Ready",
  running: "Running",
  passed: "Passed",
  exhausted: "Pass limit reached",
  failed: "Failed",
  stopped: "Stopped",
};

export function needsAttention(loop: Pick<Loop, "status">): boolean {
  return loop.status === "failed" || loop.status === "exhausted";
}

export type GoalFilter = "all" | "running" | "attention" | "passed";

export const GOAL_FILTERS: { id: GoalFilter; label: string }[] = [
  { id: "all", label: "All goals" },
  { id: "running", label: "Running" },
  { id: "attention", label: "Needs attention" },
  { id: "passed", label: "Passed" },
];

export function goalMatches(loop: Loop, filter: GoalFilter): boolean {
  if (filter === "running") return loop.status === "running";
  if (filter === "attention") return needsAttention(loop);
  if (filter === "passed") return loop.status === "passed";
  return true;
}

/** "No goals need attention.", else "No " and the filter's name and " goals.". */
export function emptyFilterText(filter: GoalFilter): string {
  if (filter === "attention") return "No goals need attention.";
  const label = GOAL_FILTERS.find((f) => f.id === filter)?.label ?? "";
  return `No ${label} goals.`;
}

export type TickState = "good" | "bad" | "neutral" | "current" | "todo";

export interface PassTick {
  n: number;
  state: TickState;
  title: string;
}

function passIsBad(p: LoopPass): boolean {
  return p.checkOk === false || (Array.isArray(p.met) && p.met.some((m) => !m));
}

/** One tick per possible pass; none before the first run. */
export function passTicks(loop: Pick<Loop, "status" | "pass" | "passes" | "maxPasses">): PassTick[] {
  if (loop.pass === 0 && loop.passes.length === 0) return [];
  const byN = new Map(loop.passes.map((p) => [p.n, p]));
  const last = loop.passes[loop.passes.length - 1];
  const ticks: PassTick[] = [];
  for (let n = 1; n <= loop.maxPasses; n++) {
    const p = byN.get(n);
    if (p) {
      const state: TickState = loop.status === "passed" && p === last ? "good" : passIsBad(p) ? "bad" : "neutral";
      const why = p.reason ? ` — ${p.reason}` : p.checkOk === false ? " — the check failed" : "";
      ticks.push({ n, state, title: `Pass ${n}${why}` });
    } else if (loop.status === "running" && n === loop.pass) {
      ticks.push({ n, state: "current", title: `Pass ${n}` });
    } else {
      ticks.push({ n, state: "todo", title: `Pass ${n}` });
    }
  }
  return ticks;
}

/** The status chip: "Testing 2/4" while checking, "Pass 2/4" while working, else the label. */
export function goalChip(loop: Pick<Loop, "status" | "phase" | "pass" | "maxPasses">): string {
  if (loop.status === "running")
    return loop.phase === "checking" ? `Testing ${loop.pass}/${loop.maxPasses}` : `Pass ${loop.pass}/${loop.maxPasses}`;
  return GOAL_STATUS_LABELS[loop.status];
}

export function runOverviewTitle(loop: Pick<Loop, "status" | "phase">): string {
  if (loop.status === "running") return loop.phase === "checking" ? "Verifying the result" : "Working toward your goal";
  if (loop.status === "passed") return "All checks passed";
  return "Run overview";
}

/** The list entry's progress: full when passed, else the share of passes used. */
export function goalProgress(loop: Pick<Loop, "status" | "pass" | "maxPasses">): number {
  if (loop.status === "passed") return 1;
  return loop.maxPasses > 0 ? Math.min(1, loop.pass / loop.maxPasses) : 0;
}

/** The engine's name on a goal. */
export function goalEngineLabel(loop: Pick<Loop, "engine">): string {
  return loop.engine === "local" ? "AI machine" : "Claude";
}

export const MAX_GOAL_PASSES = 50;
const DEFAULT_GOAL_PASSES = 4;

/**
 * The pass limit a goal runs with, read from the form's field, and the sentence that says why it
 * differs from what was typed (null when it does not).
 */
export function readPassLimit(raw: string): { passes: number; note: string | null } {
  const text = raw.trim();
  const value = Number(text);
  if (text === "" || !Number.isFinite(value))
    return { passes: DEFAULT_GOAL_PASSES, note: `Not a number — ${DEFAULT_GOAL_PASSES} passes are used.` };
  const whole = Math.floor(value);
  if (whole > MAX_GOAL_PASSES) return { passes: MAX_GOAL_PASSES, note: `At most ${MAX_GOAL_PASSES} passes — ${MAX_GOAL_PASSES} are used.` };
  if (whole < 1) return { passes: 1, note: "At least one pass — 1 is used." };
  return { passes: whole, note: whole !== value ? `Whole passes only — ${whole} ${whole === 1 ? "is" : "are"} used.` : null };
}
