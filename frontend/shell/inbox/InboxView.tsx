// The Inbox: everything waiting on the user in one keyboard-driven list.
import { formatAgo } from "../../state/format";
import { Button, classNames } from "../../ui/Button";
import { EmptyState } from "../../ui/EmptyState";
import { Icon } from "../../ui/Icon";
import type { InboxThreadTarget } from "../../ui/slots";
import { counts, isMarkable, rowDetail, rowIsBad, rowTitle, type InboxRow } from "./rows";
import { useInbox, type Inbox } from "./useInbox";
import "./inbox.css";

export { useInboxRows } from "./useInbox";

export function InboxView({ onOpenThread }: { onOpenThread(target: InboxThreadTarget): void }) {
  const inbox = useInbox(onOpenThread);
  const { rows, groups } = inbox;
  const total = rows.filter(counts).length;
  return (
    <div className="inbox-view" ref={inbox.viewRef} tabIndex={-1} onKeyDown={inbox.onKeyDown}>
      <header className="inbox-header">
        <h1>Inbox</h1>
        {total > 0 && <span className="inbox-new">{total} new</span>}
        <span className="inbox-spacer" />
        {inbox.notices > 0 && (
          <Button size="sm" onClick={inbox.clearNotices}>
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
                  <button type="button" className="inbox-link" onClick={() => markable.forEach(inbox.markRead)}>
                    Mark all read
                  </button>
                )}
              </div>
              {groupList.map((row) => (
                <InboxRowView key={row.id} row={row} inbox={inbox} />
              ))}
            </section>
          );
        })
      )}
    </div>
  );
}

/** One row: its headline, project, workflow and age, its detail, and its Approve and mark-read buttons. */
function InboxRowView({ row, inbox }: { row: InboxRow; inbox: Inbox }) {
  const title = rowTitle(row, inbox.projectName);
  const bad = rowIsBad(row);
  const workflow = row.kind === "thread" ? inbox.workflowName(row.entry.agentId) : undefined;
  return (
    <div
      data-row-id={row.id}
      className={classNames("inbox-row", inbox.cursor === row.id && "cursor", row.kind === "notice" && !row.note.unread && "read")}
      onMouseEnter={() => inbox.setCursor(row.id)}
    >
      <button type="button" className="inbox-open" onClick={() => inbox.open(row)} onFocus={() => inbox.setCursor(row.id)}>
        <span className="inbox-line">
          {row.kind === "notice" && <Icon name={row.note.icon} size={14} className={`tone-${row.note.tone}`} />}
          <strong>{title}</strong>
          {(row.kind === "thread" || row.kind === "terminal") && (
            <span className="inbox-project">
              {inbox.projectName(row.kind === "thread" ? row.entry.projectId : row.projectId) ?? "Removed project"}
            </span>
          )}
          {workflow && <span className="inbox-workflow">· {workflow}</span>}
          {row.kind === "thread" && <span className="inbox-time">{formatAgo(row.entry.at)}</span>}
          {row.kind === "notice" && <span className="inbox-time">{formatAgo(row.note.createdAt)}</span>}
        </span>
        <span className={classNames("inbox-detail", bad && "bad")}>{rowDetail(row)}</span>
      </button>
      <span className="inbox-actions">
        {row.kind === "thread" && row.group === "approval" && (
          <Button variant="primary" size="sm" icon="check" disabled={inbox.approving !== null} onClick={() => void inbox.approve(row)}>
            {inbox.approving === row.id ? "Approving…" : "Approve"}
          </Button>
        )}
        {isMarkable(row) && (
          <button
            type="button"
            className="icon-btn"
            aria-label={`Mark “${title}” read`}
            title="Mark read"
            onClick={() => inbox.markRead(row)}
          >
            <Icon name="check" size={14} />
          </button>
        )}
      </span>
    </div>
  );
}
