// The rows of the Workflows list: a workflow with its avatar and status, a plain conversation
// with its state and age. Both open a menu on right-click or their "⋯" button.
import type { MouseEvent } from "react";
import { classNames } from "../../ui/Button";
import type { Thread, WorkflowAgent } from "../model/threadsState";
import { agoText, badgeCount } from "../model/viewFormats";

export function initials(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return "?";
  return (words.length === 1 ? words[0].slice(0, 2) : words[0][0] + words[1][0]).toUpperCase();
}

type MenuOpener = (x: number, y: number) => void;

function menuHandlers(open: MenuOpener) {
  return {
    onContextMenu: (e: MouseEvent) => {
      e.preventDefault();
      open(e.clientX, e.clientY);
    },
    onMore: (e: MouseEvent) => {
      e.stopPropagation();
      const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
      open(r.left, r.bottom);
    },
  };
}

export function WorkflowRow(props: {
  agent: WorkflowAgent;
  status: string;
  unread: number;
  selected: boolean;
  onOpen(): void;
  onMenu: MenuOpener;
}) {
  const { agent, status, unread, selected, onOpen, onMenu } = props;
  const { onContextMenu, onMore } = menuHandlers(onMenu);
  return (
    <div className={classNames("workflow-row", selected && "is-selected")} onContextMenu={onContextMenu}>
      <button type="button" className="workflow-row-open" onClick={onOpen}>
        <span className="workflow-avatar" style={{ background: `hsl(${agent.hue} 55% 45%)` }} aria-hidden>
          {initials(agent.name)}
        </span>
        <span className="workflow-row-text">
          <span className="workflow-row-name">{agent.name}</span>
          <span className="workflow-row-status">{status}</span>
        </span>
        {unread > 0 && <span className="workflow-row-badge">{badgeCount(unread)}</span>}
      </button>
      <button type="button" className="row-more" aria-label={`More for ${agent.name}`} onClick={onMore}>
        ⋯
      </button>
    </div>
  );
}

export function ThreadRow(props: { thread: Thread; selected: boolean; now: number; onOpen(): void; onMenu: MenuOpener }) {
  const { thread, selected, now, onOpen, onMenu } = props;
  const { onContextMenu, onMore } = menuHandlers(onMenu);
  const dot = thread.status === "awaiting_approval" ? "approval" : thread.status === "failed" ? "failed" : thread.unread ? "unread" : null;
  return (
    <div className={classNames("thread-row", selected && "is-selected", thread.unread && "is-unread")} onContextMenu={onContextMenu}>
      <button type="button" className="thread-row-open" data-status={thread.status} onClick={onOpen}>
        {thread.status === "running" ? (
          <span className="spinner" aria-label="Working" />
        ) : (
          dot && <span className={`thread-row-dot dot-${dot}`} aria-hidden />
        )}
        <span className="thread-row-title">{thread.title}</span>
        <span className="thread-row-time">{agoText(thread.updatedAt, now)}</span>
      </button>
      <button type="button" className="row-more" aria-label={`More for ${thread.title}`} onClick={onMore}>
        ⋯
      </button>
    </div>
  );
}
