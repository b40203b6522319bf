// The head of a thread: its title (renamed in place), status, usage, the changes panel's toggle
// and delete.
import { useState } from "react";
import { IconButton } from "../../ui/Button";
import { LimitNote } from "../../ui/LimitNote";
import type { Thread } from "../model/thread";
import { usageLine } from "../model/viewFormats";

export const STATUS_CHIPS: Record<Thread["status"], string> = {
  running: "Working",
  awaiting_approval: "Needs approval",
  failed: "Failed",
  idle: "Idle",
};

export interface ThreadHeaderProps {
  thread: Thread;
  onRename(title: string): void;
  /** Absent when the view is too narrow for the changes panel. */
  panel?: { open: boolean; toggle(): void };
  onDelete(): void;
}

/** A thread title is cut here when it is stored; the field stops at the same place. */
const TITLE_MAX = 120;

function TitleEditor({ title, onDone }: { title: string; onDone(title: string | null): void }) {
  const [text, setText] = useState(title);
  return (
    <>
      <input
        autoFocus
        className="thread-title-input"
        aria-label="Thread title"
        maxLength={TITLE_MAX}
        value={text}
        onChange={(e) => setText(e.target.value)}
        onBlur={() => onDone(text)}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            onDone(text);
          } else if (e.key === "Escape") {
            e.preventDefault();
            e.stopPropagation();
            onDone(null);
          }
        }}
      />
      <LimitNote value={text} max={TITLE_MAX} />
    </>
  );
}

export function ThreadHeader({ thread, onRename, panel, onDelete }: ThreadHeaderProps) {
  const [editing, setEditing] = useState(false);
  const done = (title: string | null) => {
    setEditing(false);
    if (title !== null && title.trim() !== "" && title.trim() !== thread.title) onRename(title);
  };
  return (
    <header className="thread-header">
      <div className="thread-header-main">
        {editing ? (
          <TitleEditor title={thread.title} onDone={done} />
        ) : (
          <h2 className="thread-title" title="Double-click to rename" onDoubleClick={() => setEditing(true)}>
            {thread.title}
          </h2>
        )}
        {!editing && <IconButton icon="edit" size={13} label="Rename thread" onClick={() => setEditing(true)} />}
        <span className="thread-status" data-status={thread.status}>
          {STATUS_CHIPS[thread.status]}
        </span>
      </div>
      <span className="thread-usage">{usageLine(thread.usage)}</span>
      <div className="thread-header-actions">
        {panel && (
          <IconButton
            icon="panelRight"
            size={14}
            label={panel.open ? "Hide changes" : "Show changes"}
            aria-pressed={panel.open}
            onClick={panel.toggle}
          />
        )}
        <IconButton icon="trash" size={14} label="Delete thread" danger onClick={onDelete} />
      </div>
    </header>
  );
}
