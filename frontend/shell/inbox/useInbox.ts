// The Inbox's state: its rows from every source, the keyboard cursor over them, and what opening,
// marking read and approving a row do.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { loopDisplayName, useLoops } from "../../workflows/loops";
import { useThreads, type InboxEntry } from "../../workflows/threads";
import { useAppActions, useAppSelector } from "../../ui/app-store";
import { useNotifications } from "../../ui/notifications";
import type { InboxThreadTarget } from "../../ui/slots";
import { useToast } from "../../ui/toasts";
import { cursorAfterMark, groupRows, inboxKey, inboxRows, isMarkable, stepCursor, type InboxRow } from "./rows";

function isTextTarget(el: EventTarget | null): boolean {
  if (!(el instanceof HTMLElement)) return false;
  return el.isContentEditable || el.tagName === "INPUT" || el.tagName === "TEXTAREA" || el.tagName === "SELECT";
}

export function useInboxRows(): InboxRow[] {
  const unreadTerminalCompletions = useAppSelector((s) => s.unreadTerminalCompletions);
  const terminals = useAppSelector((s) => s.terminals);
  const workspaces = useAppSelector((s) => s.projects);
  const { inbox } = useThreads();
  const { loops } = useLoops();
  const { notes } = useNotifications();
  return useMemo(
    () =>
      inboxRows({
        inbox,
        loops,
        loopName: loopDisplayName,
        unreadTerminalCompletions,
        terminals,
        projectIds: new Set(workspaces.map((w) => w.id)),
        notes,
      }),
    [inbox, loops, unreadTerminalCompletions, terminals, workspaces, notes],
  );
}

export type Inbox = ReturnType<typeof useInbox>;

export function useInbox(onOpenThread: (target: InboxThreadTarget) => void) {
  const actions = useAppActions();
  const projects = useAppSelector((s) => s.projects);
  const threads = useThreads();
  const loops = useLoops();
  const feed = useNotifications();
  const toast = useToast();
  const rows = useInboxRows();
  const [cursor, setCursor] = useState<string | null>(null);
  const [approving, setApproving] = useState<string | null>(null);
  const viewRef = useRef<HTMLDivElement>(null);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    viewRef.current?.focus({ preventScroll: true });
    return () => {
      live.current = false;
    };
  }, []);

  const groups = groupRows(rows);
  const flat = groups.flatMap((g) => g.rows);
  const ids = flat.map((r) => r.id);

  const openThread = (entry: InboxEntry) =>
    onOpenThread({ projectId: entry.projectId, agentId: entry.agentId ?? null, threadId: entry.threadId });

  const open = (row: InboxRow) => {
    switch (row.kind) {
      case "thread":
        return openThread(row.entry);
      case "notice":
        return feed.readOne(row.note.id);
      case "loop":
        actions.updateSettings({ appMode: "factory" });
        actions.setActiveProject(row.projectId);
        loops.actions.markRead(row.loopId);
        return actions.setView("workspace");
      case "terminal":
        actions.updateSettings({ appMode: "code" });
        actions.setActiveProject(row.projectId);
        actions.setActiveTerminal(row.projectId, row.terminalId);
        return actions.setView("workspace");
    }
  };

  const markRead = (row: InboxRow) => {
    if (row.kind === "thread") threads.actions.markRead(row.entry.threadId);
    else if (row.kind === "loop") loops.actions.markRead(row.loopId);
    else if (row.kind === "notice") feed.readOne(row.note.id);
  };

  const approve = async (row: InboxRow & { kind: "thread" }) => {
    setApproving(row.id);
    let error: string | null = null;
    try {
      error = await threads.actions.approvePlan(row.entry.threadId);
    } catch (e) {
      error = e instanceof Error ? e.message : String(e);
    }
    if (!live.current) return;
    setApproving(null);
    if (error) toast.show(error, "error");
  };

  const moveTo = (id: string | null) => {
    setCursor(id);
    const el = id
      ? [...(viewRef.current?.querySelectorAll<HTMLElement>("[data-row-id]") ?? [])].find((r) => r.dataset.rowId === id)
      : undefined;
    el?.scrollIntoView({ block: "nearest" });
  };

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.ctrlKey || e.metaKey || e.altKey || isTextTarget(e.target)) return;
    const key = inboxKey(e.key);
    const row = flat.find((r) => r.id === cursor);
    if (key?.kind === "step") {
      e.preventDefault();
      if (ids.length > 0) moveTo(stepCursor(ids, cursor, key.step));
    } else if (key?.kind === "open") {
      if (!row || (e.target instanceof HTMLElement && e.target.tagName === "BUTTON")) return;
      e.preventDefault();
      open(row);
    } else if (key?.kind === "mark" && row && isMarkable(row)) {
      e.preventDefault();
      moveTo(cursorAfterMark(ids, row.id));
      markRead(row);
    }
  };

  return {
    rows,
    groups,
    cursor,
    approving,
    viewRef,
    notices: feed.notes.length,
    clearNotices: feed.clearAll,
    projectName: (id: string) => projects.find((w) => w.id === id)?.name ?? null,
    workflowName: (id?: string) => (id ? threads.state.agents.find((a) => a.id === id)?.name : undefined),
    setCursor,
    open,
    markRead,
    approve,
    onKeyDown,
  };
}
