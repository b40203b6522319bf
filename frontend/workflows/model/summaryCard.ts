// The card shown under a finished turn: how it ended, what ran, what changed and what the person
// should still check by hand before trusting it.
import type { AssistantItem, NoticeItem, OrchestrationRecord, ProofItem, Thread, ToolItem } from "./thread";

export type CardOutcome = "plan" | "stopped" | "failed" | "passed";

export interface ThreadSummaryCard {
  outcome: CardOutcome;
  commands: { command: string; ok: boolean | null }[];
  checks: { command: string; ok: boolean; timedOut: boolean }[];
  changed: string[];
  deleted: string[];
  repairAttempts: number;
  run: OrchestrationRecord | undefined;
  what: string;
  manual: string;
}

function firstLineOf(text: string): string {
  for (const raw of text.split("\n")) {
    const line = raw.replace(/^[\s>*\-#]+/, "").replace(/\*\*/g, "");
    if (line.trim() !== "") return line.length > 200 ? `${line.slice(0, 199)}…` : line;
  }
  return "";
}

function whatOf(thread: Thread, changedCount: number): string {
  if (thread.summaryNote?.what) return thread.summaryNote.what;
  const lastAssistant = [...thread.items].reverse().find((i): i is AssistantItem => i.kind === "assistant");
  const line = lastAssistant ? firstLineOf(lastAssistant.text) : "";
  if (line) return line;
  if (changedCount > 0) return `Changed ${changedCount} ${changedCount === 1 ? "file" : "files"}.`;
  return "No files were changed.";
}

function manualOf(thread: Thread, outcome: CardOutcome, checks: ThreadSummaryCard["checks"], changedCount: number): string {
  const run = thread.orchestration;
  const lastReview = run?.reviews?.[run.reviews.length - 1];
  if (run?.reviewInconclusive && outcome === "passed")
    return "The reviewer never reached a verdict — read the diff yourself before trusting this.";
  if (lastReview?.verdict === "changes" && outcome === "passed")
    return `Review still wants changes: ${lastReview.summary} Read its notes before building on this.`;
  const test = thread.summaryNote?.test ?? "";
  if (test !== "" && test.toLowerCase() !== "nothing") return test;
  if (outcome === "plan") return "Nothing yet — read the plan and approve it to have it carried out.";
  const lastCheck = checks[checks.length - 1];
  if (outcome === "failed" && lastCheck && !lastCheck.ok)
    return `\`${lastCheck.command}\` is still failing — read its output above before trusting this.`;
  if (outcome !== "passed") return "This run didn't finish — review what it left behind before building on it.";
  if (changedCount === 0) return "Nothing to test — no files were changed.";
  if (lastCheck?.ok) return "The check passed. Review the diff and exercise the change in the app yourself.";
  return "No automated check ran — review the diff and test the change yourself.";
}

/** The card under a finished turn, or null while it runs, for a Factory thread, or with nothing to show. */
export function threadSummaryCard(thread: Thread): ThreadSummaryCard | null {
  if (thread.status === "running" || thread.loopId) return null;
  const tools = thread.items.filter((i): i is ToolItem => i.kind === "tool");
  if (thread.usage.turns === 0 && tools.length === 0) return null;
  const last = thread.items[thread.items.length - 1];
  const outcome: CardOutcome =
    thread.status === "awaiting_approval"
      ? "plan"
      : last?.kind === "notice" && (last as NoticeItem).tone === "info"
        ? "stopped"
        : thread.status === "failed"
          ? "failed"
          : "passed";
  const checks = thread.items
    .filter((i): i is ProofItem => i.kind === "proof")
    .map((p) => ({ command: p.command, ok: p.ok, timedOut: p.timedOut }));
  const changed = thread.filesTouched ?? [];
  const deleted = thread.filesDeleted ?? [];
  const changedCount = changed.length + deleted.length;
  return {
    outcome,
    commands: tools
      .filter((t) => (t.name === "Bash" || t.name === "Shell") && t.summary !== "")
      .map((t) => ({ command: t.summary, ok: t.result === undefined ? null : !t.isError })),
    checks,
    changed,
    deleted,
    repairAttempts: thread.repairAttempts ?? 0,
    run: thread.orchestration,
    what: whatOf(thread, changedCount),
    manual: manualOf(thread, outcome, checks, changedCount),
  };
}
