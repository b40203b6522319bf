// Folding a coding agent's stream-JSON lines into a thread's transcript. Both engines (the
// `claude` CLI and the built-in agent, which imitates it) speak the same lines, so one fold serves
// both. Every function here is pure: it takes a thread and returns a new one, or the same object
// when nothing changed; ids and times come in from the caller.
import type { AssistantItem, NoticeItem, SummaryNote, Thread, ThreadItem, ThreadPermission, ToolItem } from "./thread";

export type NewId = (prefix: string) => string;

export const MAX_ITEMS = 400;
export const MESSAGE_MAX = 20_000;
export const TOOL_RESULT_MAX = 4_000;
export const FILE_LIST_MAX = 200;
export const INTERRUPTED_TEXT = "Interrupted — Halvex closed while this was running. Send a message to pick it back up.";
export const UNFINISHED_TEXT = "The agent stopped without finishing.";

/** Tools whose use edits a file, and the one that deletes. */
export const EDIT_TOOLS = new Set(["Write", "Edit", "MultiEdit", "NotebookEdit"]);
export const DELETE_TOOL = "Delete";
const SUMMARY_KEYS = ["file_path", "path", "notebook_path", "command", "pattern", "query", "url", "description", "prompt"];

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => !!v && typeof v === "object" && !Array.isArray(v);
const positive = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) && v > 0 ? v : 0);

/** A text longer than `max` characters: its first `max`, then a line saying how much was cut. */
export function trimForDisplay(text: string, max: number): string {
  if (text.length <= max) return text;
  return `${text.slice(0, max)}\n… trimmed (${text.length - max} more characters)`;
}

/** Appends an item, keeping the first item (the opening request) and the newest ones. */
export function appendItem(items: ThreadItem[], item: ThreadItem): ThreadItem[] {
  if (items.length + 1 <= MAX_ITEMS) return [...items, item];
  return [items[0], ...items.slice(items.length - (MAX_ITEMS - 2)), item];
}

const SUMMARY_OPEN = /<halvex_summary/i;
const SUMMARY_BLOCK = /<halvex_summary>([\s\S]*?)<\/halvex_summary>/gi;
const SUMMARY_TAIL = /<halvex_summary>[\s\S]*$/i;

/** Takes the agent's summary blocks out of a text and reads their "what:" and "test:" lines. */
export function splitSummaryBlock(text: string): { text: string; note: SummaryNote | null } {
  if (!SUMMARY_OPEN.test(text)) return { text, note: null };
  let note: SummaryNote | null = null;
  const without = text.replace(SUMMARY_BLOCK, (_block, body: string) => {
    let what: string | null = null;
    let test: string | null = null;
    for (const line of body.split("\n")) {
      const lower = line.trim().toLowerCase();
      if (what === null && lower.startsWith("what:")) what = line.trim().slice(5).trim();
      else if (test === null && lower.startsWith("test:")) test = line.trim().slice(5).trim();
    }
    if (what !== null || test !== null) note = { what: what ?? "", test: test ?? "" };
    return "";
  });
  return { text: without.replace(SUMMARY_TAIL, "").trimEnd(), note };
}

/** An assistant line that uses a tool which edits or deletes a file. */
export function lineHasEdits(line: unknown): boolean {
  if (!isObj(line) || line.type !== "assistant" || !isObj(line.message) || !Array.isArray(line.message.content)) return false;
  return line.message.content.some(
    (b) => isObj(b) && b.type === "tool_use" && typeof b.name === "string" && (EDIT_TOOLS.has(b.name) || b.name === DELETE_TOOL),
  );
}

/** The dollars a "result" line reports, when it is a number above zero. */
export function lineCost(line: unknown): number {
  return isObj(line) && line.type === "result" ? positive(line.total_cost_usd) : 0;
}

function toolSummary(name: string, input: unknown): string {
  if (isObj(input)) {
    for (const key of SUMMARY_KEYS) {
      const v = input[key];
      if (typeof v === "string" && v !== "") {
        const first = v.split("\n")[0];
        return first.length > 140 ? `${first.slice(0, 137)}…` : first;
      }
    }
  }
  return name === "TodoWrite" ? "updated the task list" : "";
}

function toolResultText(content: unknown): string {
  if (typeof content === "string") return content;
  if (!Array.isArray(content)) return "";
  const parts: string[] = [];
  for (const b of content) {
    if (!isObj(b)) continue;
    const piece = b.type === "text" && typeof b.text === "string" ? b.text : b.type === "image" ? "[image]" : "";
    if (piece !== "") parts.push(piece);
  }
  return parts.join("\n");
}

/** Moves a path to the end of one list and out of the other, keeping the newest 200. */
function movePath(into: string[] | undefined, outOf: string[] | undefined, path: string): [string[], string[]] {
  const kept = (into ?? []).filter((p) => p !== path);
  kept.push(path);
  return [kept.slice(-FILE_LIST_MAX), (outOf ?? []).filter((p) => p !== path)];
}

function assistantItem(id: string, at: string, raw: string, shown: string): AssistantItem {
  const text = trimForDisplay(shown, MESSAGE_MAX);
  const cutRaw = trimForDisplay(raw, MESSAGE_MAX);
  return cutRaw === text ? { id, at, kind: "assistant", text } : { id, at, kind: "assistant", text, raw: cutRaw };
}

function notice(newId: NewId, now: string, tone: NoticeItem["tone"], text: string): NoticeItem {
  return { id: newId("ti"), at: now, kind: "notice", tone, text };
}

/** Applies one stream-JSON line of a run to the thread. */
export function foldThreadEvent(thread: Thread, line: unknown, newId: NewId, now: string): Thread {
  if (!isObj(line)) return thread;
  if (line.type === "local_status") {
    if (typeof line.model === "string" && line.model !== "")
      return { ...thread, items: appendItem(thread.items, notice(newId, now, "info", `Using ${line.model}`)), updatedAt: now };
    if (line.status === "Waiting for AI machine") {
      const text = "Waiting for the AI machine to finish its current turn.";
      return { ...thread, items: appendItem(thread.items, notice(newId, now, "info", text)), updatedAt: now };
    }
    return thread;
  }

  const next: Thread = { ...thread };
  let changed = false;
  if (typeof line.session_id === "string" && line.session_id !== "" && line.session_id !== thread.sessionId) {
    next.sessionId = line.session_id;
    changed = true;
  }
  const content = isObj(line.message) && Array.isArray(line.message.content) ? line.message.content : [];

  if (line.type === "assistant") {
    const delta = line.delta === true;
    for (const block of content) {
      if (!isObj(block)) continue;
      if (block.type === "text") {
        const piece = typeof block.text === "string" ? block.text : "";
        if (delta ? piece === "" : piece.trim() === "") continue;
        const last = next.items[next.items.length - 1];
        if (last?.kind === "assistant") {
          const raw = (last.raw ?? last.text) + (delta ? "" : "\n\n") + piece;
          const split = splitSummaryBlock(raw);
          if (split.note) next.summaryNote = split.note;
          next.items = [...next.items.slice(0, -1), assistantItem(last.id, last.at, raw, split.text)];
        } else {
          if (piece.trim() === "") continue;
          const split = splitSummaryBlock(piece);
          if (split.note) next.summaryNote = split.note;
          next.items = appendItem(next.items, assistantItem(newId("ti"), now, piece, split.text));
        }
        changed = true;
      } else if (block.type === "tool_use") {
        const name = typeof block.name === "string" && block.name !== "" ? block.name : "tool";
        const item: ToolItem = {
          id: newId("ti"),
          at: now,
          kind: "tool",
          toolUseId: typeof block.id === "string" ? block.id : "",
          name,
          summary: toolSummary(name, block.input),
        };
        next.items = appendItem(next.items, item);
        changed = true;
        if (EDIT_TOOLS.has(name) || name === DELETE_TOOL) {
          const input = isObj(block.input) ? block.input : {};
          const path =
            typeof input.file_path === "string" && input.file_path !== ""
              ? input.file_path
              : typeof input.notebook_path === "string" && input.notebook_path !== ""
                ? input.notebook_path
                : "";
          if (path !== "") {
            if (name === DELETE_TOOL) [next.filesDeleted, next.filesTouched] = movePath(next.filesDeleted, next.filesTouched, path);
            else [next.filesTouched, next.filesDeleted] = movePath(next.filesTouched, next.filesDeleted, path);
          }
        }
      }
    }
  } else if (line.type === "user") {
    for (const block of content) {
      if (!isObj(block) || block.type !== "tool_result") continue;
      let at = next.items.length - 1;
      while (at >= 0 && !(next.items[at].kind === "tool" && (next.items[at] as ToolItem).toolUseId === block.tool_use_id)) at--;
      if (at < 0) continue;
      const tool = next.items[at] as ToolItem;
      const updated: ToolItem = {
        ...tool,
        result: trimForDisplay(toolResultText(block.content), TOOL_RESULT_MAX),
        isError: block.is_error === true,
      };
      next.items = next.items.map((i, n) => (n === at ? updated : i));
      changed = true;
    }
  } else if (line.type === "result") {
    const usage = isObj(line.usage) ? line.usage : {};
    next.usage = {
      inputTokens: thread.usage.inputTokens + positive(usage.input_tokens),
      outputTokens: thread.usage.outputTokens + positive(usage.output_tokens),
      costUsd: thread.usage.costUsd + positive(line.total_cost_usd),
      turns: thread.usage.turns + 1,
    };
    changed = true;
    if (typeof line.result === "string") {
      const split = splitSummaryBlock(line.result);
      if (split.note) next.summaryNote = split.note;
      const last = next.items[next.items.length - 1];
      if (split.text.trim() !== "" && line.is_error !== true && last?.kind !== "assistant")
        next.items = appendItem(next.items, assistantItem(newId("ti"), now, line.result, split.text));
    }
  }

  if (!changed) return thread;
  next.updatedAt = now;
  return next;
}

/** An assistant line without a tool use: only text, which joins the transcript's last reply. */
function isTextOnlyLine(line: unknown): line is Record<string, unknown> {
  if (!isObj(line) || line.type !== "assistant") return false;
  const content = isObj(line.message) && Array.isArray(line.message.content) ? line.message.content : [];
  return !content.some((b) => isObj(b) && b.type === "tool_use");
}

/**
 * Joins a run of text-only assistant lines into one line that folds exactly as the run would,
 * line by line: the same pieces skipped, the same separators, the last session id.
 */
function joinTextLines(lines: Record<string, unknown>[], extendsReply: boolean): Record<string, unknown> {
  let text: string | null = null;
  let firstDelta = false;
  let session: unknown;
  for (const line of lines) {
    if (typeof line.session_id === "string" && line.session_id !== "") session = line.session_id;
    const delta = line.delta === true;
    const content = isObj(line.message) && Array.isArray(line.message.content) ? line.message.content : [];
    for (const block of content) {
      if (!isObj(block) || block.type !== "text") continue;
      const piece = typeof block.text === "string" ? block.text : "";
      if (delta ? piece === "" : piece.trim() === "") continue;
      if (text === null) {
        // With no reply to extend, a blank piece starts nothing.
        if (!extendsReply && piece.trim() === "") continue;
        text = piece;
        firstDelta = delta;
      } else {
        text += (delta ? "" : "\n\n") + piece;
      }
    }
  }
  const joined: Record<string, unknown> = {
    type: "assistant",
    delta: firstDelta,
    message: { content: text === null ? [] : [{ type: "text", text }] },
  };
  if (session !== undefined) joined.session_id = session;
  return joined;
}

/**
 * Applies the lines of one run that arrived together, in order. The result is what folding them
 * one by one gives, but a long stream of text pieces is joined first, so a run that prints
 * thousands of lines costs one pass over its reply instead of one per line.
 */
export function foldThreadLines(thread: Thread, lines: readonly unknown[], newId: NewId, now: string): Thread {
  let next = thread;
  for (let i = 0; i < lines.length;) {
    const line = lines[i];
    if (!isTextOnlyLine(line)) {
      next = foldThreadEvent(next, line, newId, now);
      i++;
      continue;
    }
    let end = i + 1;
    while (end < lines.length && isTextOnlyLine(lines[end])) end++;
    const extendsReply = next.items[next.items.length - 1]?.kind === "assistant";
    next = foldThreadEvent(next, joinTextLines(lines.slice(i, end) as Record<string, unknown>[], extendsReply), newId, now);
    i = end;
  }
  return next;
}

export interface RunOutcome {
  ok?: boolean | null;
  cancelled?: boolean | null;
  error?: string | null;
}

/** Applies a run's done event; `visible` tells whether the user is looking at the thread. */
export function finishThreadRun(
  thread: Thread,
  outcome: RunOutcome,
  visible: boolean,
  newId: NewId,
  now: string,
  opts: { roleTurn?: boolean } = {},
): Thread {
  const next: Thread = { ...thread, updatedAt: now };
  delete next.runId;
  delete next.runPermission;
  delete next.lastError;
  if (outcome.cancelled) {
    next.items = appendItem(thread.items, notice(newId, now, "info", "Stopped."));
    next.status = "idle";
    return next;
  }
  next.unread = !visible;
  if (outcome.ok) {
    const permission: ThreadPermission = thread.runPermission ?? thread.permission;
    next.status = !opts.roleTurn && permission === "plan" ? "awaiting_approval" : "idle";
    return next;
  }
  const error = outcome.error || UNFINISHED_TEXT;
  next.status = "failed";
  next.lastError = error;
  next.items = appendItem(thread.items, notice(newId, now, "error", error));
  return next;
}

/** A thread left running by a previous session whose run is no longer in flight ends failed. */
export function markInterrupted(thread: Thread, activeRunIds: readonly string[], newId: NewId, now: string): Thread {
  if (thread.status !== "running") return thread;
  if (thread.runId && activeRunIds.includes(thread.runId)) return thread;
  return finishThreadRun(thread, { ok: false, cancelled: false, error: INTERRUPTED_TEXT }, false, newId, now);
}

/** The conversation so far as [role, text] pairs for a run that keeps no session of its own. */
export function localHistory(thread: Thread): [string, string][] {
  const pairs: [string, string][] = [];
  for (const item of thread.items) {
    if ((item.kind === "user" || item.kind === "assistant") && item.text.trim() !== "")
      pairs.push([item.kind, trimForDisplay(item.text, TOOL_RESULT_MAX)]);
  }
  return pairs.slice(-20);
}

/** A title from the first non-blank line of a message. */
export function titleFromText(text: string, fallback = "New thread"): string {
  const line = text.split("\n").find((l) => l.trim() !== "");
  if (line === undefined) return fallback;
  const title = line.trim().replace(/\s+/g, " ");
  return title.length > 64 ? `${title.slice(0, 61)}…` : title;
}
