// The Inbox: everything waiting on the user in one keyboard-driven list.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { loopDisplayName, useLoops } from "../../workflows/loops";
import { useThreads, type InboxEntry } from "../../workflows/threads";
import { formatAgo } from "../../state/format";
import { useAppActions, useAppSelector } from "../../ui/app-store";
import { Button, classNames } from "../../ui/Button";
import { EmptyState } from "../../ui/EmptyState";
import { Icon } from "../../ui/Icon";
import { useNotifications } from "../../ui/notifications";
import type { InboxThreadTarget } from "../../ui/slots";
import { useToast } from "../../ui/toasts";
import { counts, cursorAfterMark, groupRows, inboxRows, isMarkable, stepCursor, UNSEEN_FINISH, type InboxRow } from "./rows";
import "./inbox.css";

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

function rowTitle(row: InboxRow, projectName: (id: string) => string | null): string {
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

export function InboxView({ onOpenThread }: { onOpenThread(target: InboxThreadTarget): void }) {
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
  const projectName = (id: string) => projects.find((w) => w.id === id)?.name ?? null;
  const agentName = (id?: string) => (id ? threads.state.agents.find((a) => a.id === id)?.name : undefined);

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
    const row = flat.find((r) => r.id === cursor);
    if (e.key === "j" || e.key === "ArrowDown" || e.key === "k" || e.key === "ArrowUp") {
      e.preventDefault();
      if (ids.length > 0) moveTo(stepCursor(ids, cursor, e.key === "j" || e.key === "ArrowDown" ? 1 : -1));
    } else if (e.key === "Enter") {
      if (!row || (e.target instanceof HTMLElement && e.target.tagName === "BUTTON")) return;
      e.preventDefault();
      open(row);
    } else if (e.key === "e" && row && isMarkable(row)) {
      e.preventDefault();
      moveTo(cursorAfterMark(ids, row.id));
      markRead(row);
    }
  };

  const total = rows.filter(counts).length;
  return (
    <div className="inbox-view" ref={viewRef} tabIndex={-1} onKeyDown={onKeyDown}>
      <header className="inbox-header">
        <h1>Inbox</h1>
        {total > 0 && <span className="inbox-new">{total} new</span>}
        <span className="inbox-spacer" />
        {feed.notes.length > 0 && (
          <Button size="sm" onClick={feed.clearAll}>
            Clear notices
          </Button>
        )}
        {rows.length > 0 && (
          <span className="inbox-hint">
            <kbd>j</kbd>
            <kbd>k</kbd> move · <kbd>Enter</kbd> open · <kbd>e</kbd> mark read
          </span>
        )}
      </header>
      {rows.length === 0 ? (
        <EmptyState
          icon="check"
          title="You're all caught up."
          body="Plans waiting for a yes, failed runs, finished threads, loops that ended, terminals that finished out of sight, and app notices all land here."
        />
      ) : (
        groups.map(({ group, rows: groupList }) => {
          const counted = groupList.filter(counts).length;
          const markable = groupList.filter(isMarkable);
          return (
            <section key={group.id} className="inbox-group" aria-label={group.title}>
              <div className="inbox-group-head">
                <h2>{group.title}</h2>
                {counted > 0 && <span className={`inbox-count tone-${group.tone}`}>{counted}</span>}
                {group.markAll && markable.length > 1 && (
                  <button type="button" className="inbox-link" onClick={() => markable.forEach(markRead)}>
                    Mark all read
                  </button>
                )}
              </div>
              {groupList.map((row) => {
                const title = rowTitle(row, projectName);
                const bad = row.group === "failed" || row.group === "proof_failed" || (row.kind === "notice" && row.note.tone === "danger");
                const workflow = row.kind === "thread" ? agentName(row.entry.agentId) : undefined;
                return (
                  <div
                    key={row.id}
                    data-row-id={row.id}
                    className={classNames("inbox-row", cursor === row.id && "cursor", row.kind === "notice" && !row.note.unread && "read")}
                    onMouseEnter={() => setCursor(row.id)}
                  >
                    <button type="button" className="inbox-open" onClick={() => open(row)} onFocus={() => setCursor(row.id)}>
                      <span className="inbox-line">
                        {row.kind === "notice" && <Icon name={row.note.icon} size={14} className={`tone-${row.note.tone}`} />}
                        <strong>{title}</strong>
                        {(row.kind === "thread" || row.kind === "terminal") && (
                          <span className="inbox-project">
                            {projectName(row.kind === "thread" ? row.entry.projectId : row.projectId) ?? "Removed project"}
                          </span>
                        )}
                        {workflow && <span className="inbox-workflow">· {workflow}</span>}
                        {row.kind === "thread" && <span className="inbox-time">{formatAgo(row.entry.at)}</span>}
                        {row.kind === "notice" && <span className="inbox-time">{formatAgo(row.note.createdAt)}</span>}
                      </span>
                      <span className={classNames("inbox-detail", bad && "bad")}>
                        {row.kind === "thread"
                          ? row.entry.detail
                          : row.kind === "notice"
                            ? row.note.body
                            : row.kind === "loop"
                              ? row.note
                              : UNSEEN_FINISH}
                      </span>
                    </button>
                    <span className="inbox-actions">
                      {row.kind === "thread" && row.group === "approval" && (
                        <Button variant="primary" size="sm" icon="check" disabled={approving !== null} onClick={() => void approve(row)}>
                          {approving === row.id ? "Approving…" : "Approve"}
                        </Button>
                      )}
                      {isMarkable(row) && (
                        <button
                          type="button"
                          className="icon-btn"
                          aria-label={`Mark “${title}” read`}
                          title="Mark read"
                          onClick={() => markRead(row)}
                        >
                          <Icon name="check" size={14} />
                        </button>
                      )}
                    </span>
                  </div>
                );
              })}
            </section>
          );
        })
      )}
    </div>
  );
}
