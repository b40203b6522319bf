// The Inbox's rows: everything waiting on the user, gathered from the threads' inbox, goals that
// ended unseen, terminals that finished out of sight and the notification feed; and the rules
// for grouping, counting and moving the cursor over them.
import type { InboxEntry, InboxKind } from "../../workflows/threads";
import type { FactoryLoop } from "../../workflows/loops";
import type { NotificationEntry } from "../../ui/notification-feed";

export const UNSEEN_FINISH = "Finished while you were looking elsewhere.";

export type InboxGroupId = InboxKind | "loop" | "terminal" | "notice";

export type InboxRow =
  | { kind: "thread"; id: string; group: InboxKind; entry: InboxEntry }
  | { kind: "loop"; id: string; group: "loop"; projectId: string; loopId: string; name: string; note: string }
  | { kind: "terminal"; id: string; group: "terminal"; projectId: string; terminalId: string; name: string }
  | { kind: "notice"; id: string; group: "notice"; note: NotificationEntry };

export interface InboxGroup {
  id: InboxGroupId;
  title: string;
  tone: "accent" | "alert" | "plain";
  markAll: boolean;
}

export const inboxGroups: readonly InboxGroup[] = [
  { id: "approval", title: "Needs approval", tone: "accent", markAll: false },
  { id: "failed", title: "Failed", tone: "alert", markAll: true },
  { id: "proof_failed", title: "Proof failed", tone: "alert", markAll: false },
  { id: "finished", title: "Finished", tone: "plain", markAll: true },
  { id: "loop", title: "Loops", tone: "accent", markAll: false },
  { id: "terminal", title: "Terminals", tone: "plain", markAll: false },
  { id: "notice", title: "Notices", tone: "plain", markAll: true },
];

export interface InboxSources {
  inbox: readonly InboxEntry[];
  loops: readonly FactoryLoop[];
  loopName(loop: FactoryLoop): string;
  unreadTerminalCompletions: Readonly<Record<string, true>>;
  terminals: readonly { id: string; projectId: string; name: string }[];
  projectIds: ReadonlySet<string>;
  notes: readonly NotificationEntry[];
}

/** Goals that ended unseen, then terminals that finished out of sight (still open, project kept). */
export function attentionRows(src: Omit<InboxSources, "inbox" | "notes">): InboxRow[] {
  const rows: InboxRow[] = [];
  for (const loop of src.loops) {
    if (!loop.unread) continue;
    const note = typeof loop.note === "string" && loop.note.trim() !== "" ? loop.note : UNSEEN_FINISH;
    rows.push({
      kind: "loop",
      id: `loop:${loop.id}`,
      group: "loop",
      projectId: loop.projectId,
      loopId: loop.id,
      name: src.loopName(loop),
      note,
    });
  }
  const byId = new Map(src.terminals.map((t) => [t.id, t]));
  for (const terminalId of Object.keys(src.unreadTerminalCompletions)) {
    const terminal = byId.get(terminalId);
    if (!terminal || !src.projectIds.has(terminal.projectId)) continue;
    rows.push({
      kind: "terminal",
      id: `terminal:${terminalId}`,
      group: "terminal",
      projectId: terminal.projectId,
      terminalId,
      name: terminal.name,
    });
  }
  return rows;
}

/** Unread notices first, then newest first. */
function noticeOrder(notes: readonly NotificationEntry[]): NotificationEntry[] {
  return [...notes].sort((a, b) => Number(b.unread) - Number(a.unread) || Date.parse(b.createdAt) - Date.parse(a.createdAt));
}

export function inboxRows(src: InboxSources): InboxRow[] {
  return [
    ...src.inbox.map((entry): InboxRow => ({ kind: "thread", id: entry.id, group: entry.kind, entry })),
    ...attentionRows(src),
    ...noticeOrder(src.notes).map((note): InboxRow => ({ kind: "notice", id: `note:${note.id}`, group: "notice", note })),
  ];
}

/** The inbox entries, unread notices and attention rows: the figure the title bar and Home show. */
export function attentionCount(src: InboxSources): number {
  return src.inbox.length + src.notes.filter((n) => n.unread).length + attentionRows(src).length;
}

export function isMarkable(row: InboxRow): boolean {
  if (row.kind === "thread") return row.group === "failed" || row.group === "finished";
  if (row.kind === "notice") return row.note.unread;
  return row.kind === "loop";
}

/** Every row counts except a notice already read. */
export function counts(row: InboxRow): boolean {
  return row.kind !== "notice" || row.note.unread;
}

/** The shown groups in display order with their rows (source order kept within a group). */
export function groupRows(rows: readonly InboxRow[]): { group: InboxGroup; rows: InboxRow[] }[] {
  return inboxGroups.map((group) => ({ group, rows: rows.filter((r) => r.group === group.id) })).filter((g) => g.rows.length > 0);
}

/** The cursor after a step of +1 or -1 over the flat list of row ids; no wrapping. */
export function stepCursor(ids: readonly string[], cursor: string | null, step: 1 | -1): string | null {
  if (ids.length === 0) return cursor;
  const at = cursor === null ? -1 : ids.indexOf(cursor);
  const from = at === -1 ? (step > 0 ? -1 : ids.length) : at;
  return ids[Math.min(ids.length - 1, Math.max(0, from + step))];
}

/** Where the cursor goes when its row is marked read: the next row, else the previous, else none. */
export function cursorAfterMark(ids: readonly string[], cursor: string): string | null {
  const at = ids.indexOf(cursor);
  if (at === -1) return null;
  return ids[at + 1] ?? ids[at - 1] ?? null;
}

/** A row's headline; `projectName` is null for a project that was removed. */
export function rowTitle(row: InboxRow, projectName: (id: string) => string | null): string {
  switch (row.kind) {
    case "thread":
      return row.entry.title;
    case "notice":
      return row.note.title;
    case "loop":
      return `${row.name} — ${projectName(row.projectId) ?? "Removed project"}`;
    case "terminal":
      return row.name || "Terminal";
  }
}

/** The line under a row's headline. */
export function rowDetail(row: InboxRow): string {
  switch (row.kind) {
    case "thread":
      return row.entry.detail;
    case "notice":
      return row.note.body;
    case "loop":
      return row.note;
    case "terminal":
      return UNSEEN_FINISH;
  }
}

/** A failure reads in the alert colour: failed runs and proofs, and danger notices. */
export function rowIsBad(row: InboxRow): boolean {
  return row.group === "failed" || row.group === "proof_failed" || (row.kind === "notice" && row.note.tone === "danger");
}

/** The Inbox's keys: j/k and the arrows step the cursor, Enter opens its row, e marks it read. */
export type InboxKey = { kind: "step"; step: 1 | -1 } | { kind: "open" } | { kind: "mark" } | null;

export function inboxKey(key: string): InboxKey {
  if (key === "j" || key === "ArrowDown") return { kind: "step", step: 1 };
  if (key === "k" || key === "ArrowUp") return { kind: "step", step: -1 };
  if (key === "Enter") return { kind: "open" };
  if (key === "e") return { kind: "mark" };
  return null;
}
