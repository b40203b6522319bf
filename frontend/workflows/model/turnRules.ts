// The rules of an agent turn that need no live state: run ids, the prompt's opening blocks, the
// automatic repair after a failing check and when it applies, the daily spend ledger and budget.
import type { ThreadEngine, ThreadStatus } from "./thread";
import { trimForDisplay } from "./transcript";

/** Which model a stage of a staged run uses: Claude, or the default AI machine. */
export interface RoleModel {
  provider: "claude" | "machine";
  model?: string;
  effort?: "low" | "medium" | "high";
  thinking?: boolean;
}

export const MAX_REPAIRS = 3;
export const PROOF_FAILED = "Proof check failed.";
export const STILL_WORKING = "This thread is still working — stop it first or wait.";
export const PROJECT_REMOVED = "That project was removed.";
export const NO_MACHINE = "No AI machine is set up yet — add one in Settings → AI Machines.";

export function engineOfRole(role: RoleModel): ThreadEngine {
  return role.provider === "machine" ? "local" : "claude";
}

/** The thread id, the start time in milliseconds in base 36 and a per-session counter. */
export function runIdFor(threadId: string, nowMs: number, counter: number): string {
  return `${threadId}:${nowMs.toString(36)}:${counter}`;
}

export const OUTPUT_CONTRACT = [
  "<halvex_output_contract>",
  "When you have finished the work this message asked for, end your final reply with exactly:",
  "<halvex_summary>",
  "what: one sentence on what you changed (or found, if you changed nothing)",
  'test: what the person should check by hand before trusting this, or "nothing"',
  "</halvex_summary>",
  "Halvex shows those two lines in a summary card; the block itself is never displayed.",
  "Leave it out entirely if you are mid-task or only asking a question.",
  "</halvex_output_contract>",
].join("\n");

/** Models that take an effort setting of their own and need no note about it. */
const NATIVE_EFFORT_MODELS = new Set(["gpt-oss-20b"]);

/** How hard a local model without an effort switch is asked to think, or null. */
export function reasoningNote(engine: ThreadEngine, model: string | undefined, effort: string | undefined): string | null {
  if (engine !== "local" || !effort || NATIVE_EFFORT_MODELS.has(model ?? "")) return null;
  if (effort === "low") return "Work quickly and directly. Do not deliberate at length — this is straightforward work.";
  if (effort === "high")
    return "Think this through carefully before acting. Consider alternatives, edge cases and what could break, and say what you rejected.";
  return "Think before acting, but keep the deliberation proportionate to the work.";
}

export interface PromptParts {
  text: string;
  /** A resumed CLI session already holds the brief, the briefing and the contract. */
  resuming: boolean;
  agent?: { name: string; brief: string } | null;
  brain?: string | null;
  contract: boolean;
  note: string | null;
  context?: readonly unknown[];
}

/** The prompt of a turn: its opening blocks, then the message, with blank lines between. */
export function composePrompt(p: PromptParts): string {
  const blocks: string[] = [];
  if (!p.resuming) {
    const brief = p.agent?.brief.trim() ?? "";
    if (brief !== "") {
      const name = p.agent!.name.replace(/"/g, "'");
      blocks.push(`<agent_brief name="${name}">\n${trimForDisplay(brief, 4_000)}\n</agent_brief>`);
    }
    const brain = p.brain?.trim() ?? "";
    if (brain !== "") blocks.push(`<project_brain>\n${trimForDisplay(brain, 6_000)}\n</project_brain>`);
    if (p.contract) blocks.push(OUTPUT_CONTRACT);
  }
  if (p.note) blocks.push(`<reasoning_effort>\n${p.note}\n</reasoning_effort>`);
  for (const c of p.context ?? []) if (typeof c === "string" && c.trim() !== "") blocks.push(c);
  blocks.push(p.text);
  return blocks.join("\n\n");
}

/** The last `max` characters of a text, saying how many earlier ones were cut. */
export function tailCut(text: string, max: number): string {
  if (text.length <= max) return text;
  return `… (${text.length - max} earlier characters trimmed)\n${text.slice(-max)}`;
}

export function repairPrompt(attempt: number, command: string, output: string, timedOut: boolean): string {
  const shown = output.trim() === "" ? "(no output)" : tailCut(output.trim(), 6_000);
  return [
    `The check Halvex runs after every change has failed, so this work isn't done yet. This is automatic repair attempt ${attempt} of ${MAX_REPAIRS}.`,
    `<check_command>\n${command}\n</check_command>`,
    `<check_output${timedOut ? ' timed_out="true"' : ""}>\n${shown}\n</check_output>`,
    "Find what actually broke and fix it. Nobody is watching this turn, so don't ask questions — make the best call and keep going.",
    "If the failure is not yours to fix — a pre-existing failure, a missing credential, a flaky or environmental test — say so plainly and change nothing rather than guessing.",
  ].join("\n\n");
}

export function repairDisplay(attempt: number, command: string): string {
  return `Auto-repair ${attempt} of ${MAX_REPAIRS} — \`${command}\` failed`;
}

export interface RepairFacts {
  allowRepair: boolean;
  passed: boolean;
  stale: boolean;
  factory: boolean;
  status: ThreadStatus;
  attempts: number;
  budgetReached: boolean;
}

/** Whether a failed check is followed by an automatic repair turn. */
export function shouldRepair(f: RepairFacts): boolean {
  return (
    f.allowRepair && !f.passed && !f.stale && !f.factory && f.status !== "awaiting_approval" && f.attempts < MAX_REPAIRS && !f.budgetReached
  );
}

export type Ledger = Record<string, Record<string, number>>;

/** Adds dollars to a project's entry for the day, keeping its 89 latest earlier days. */
export function spendLedger(ledger: Ledger, projectId: string, usd: number, day: string): Ledger {
  const entry = ledger[projectId] ?? {};
  const earlier = Object.keys(entry)
    .filter((d) => d !== day)
    .sort()
    .slice(-89);
  const next: Record<string, number> = {};
  for (const d of earlier) next[d] = entry[d];
  next[day] = (typeof entry[day] === "number" && Number.isFinite(entry[day]) ? entry[day] : 0) + usd;
  return { ...ledger, [projectId]: next };
}

/** The daily cap of a project, when its preference is a number above zero. */
export function budgetCap(dailyBudgetUsd: unknown): number | null {
  return typeof dailyBudgetUsd === "number" && Number.isFinite(dailyBudgetUsd) && dailyBudgetUsd > 0 ? dailyBudgetUsd : null;
}

export function budgetReached(dailyBudgetUsd: unknown, spentToday: number): boolean {
  const cap = budgetCap(dailyBudgetUsd);
  return cap !== null && spentToday >= cap;
}

export function budgetSentence(projectName: string, cap: number): string {
  return `Today's budget for ${projectName} ($${cap.toFixed(2)}) is spent. Raise it in Project settings to continue.`;
}
