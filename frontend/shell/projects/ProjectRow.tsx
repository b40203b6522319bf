// One project in the rail: select, rename in place, menus, drag handle and its at-a-glance signals.
import { type KeyboardEvent, type MouseEvent, type PointerEvent, type ReactNode } from "react";
import { useInlineRename } from "../../ui/useInlineRename";
import { classNames } from "../../ui/Button";
import { Icon } from "../../ui/Icon";
import type { Project } from "../../state";
import { attentionLabel, attentionTitle } from "./signals";

export interface ProjectRowProps {
  project: Project;
  active: boolean;
  busy?: boolean;
  unreadCompletion?: boolean;
  attention?: number;
  /** The spinner's label; it names who is working in the current mode. */
  busyLabel?: string;
  /** The green mark of a project whose history is synced to the cloud. */
  synced?: boolean;
  onSelect(): void;
  onRename(name: string): void;
  onContextMenu(event: MouseEvent<HTMLElement>): void;
  onMenu(event: MouseEvent<HTMLButtonElement>): void;
  onReorderPointerDown(event: PointerEvent<HTMLElement>): void;
  isDragging: boolean;
  isDropTarget: boolean;
  expandable: boolean;
  expanded: boolean;
  onToggleExpanded(): void;
  count: number;
  children?: ReactNode;
}

export function ProjectRow({
  project,
  active,
  busy = false,
  unreadCompletion = false,
  attention = 0,
  busyLabel = "A terminal in this project is running",
  synced = false,
  onSelect,
  onRename,
  onContextMenu,
  onMenu,
  onReorderPointerDown,
  isDragging,
  isDropTarget,
  expandable,
  expanded,
  onToggleExpanded,
  count,
  children,
}: ProjectRowProps) {
  const { editing, draft, setDraft, fieldRef, startRename, commit, onFieldKeyDown } = useInlineRename<HTMLInputElement>(
    project.name,
    onRename,
  );

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (editing || e.target !== e.currentTarget) return;
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      onSelect();
    }
  };

  return (
    <div className="project-item">
      <div
        className={classNames(
          "project-row",
          active && "active",
          expanded && expandable && "expanded",
          isDragging && "dragging",
          isDropTarget && "drop-target",
          editing && "editing",
        )}
        role="button"
        tabIndex={0}
        title={project.path}
        aria-current={active ? "true" : undefined}
        data-project-row=""
        data-project-id={project.id}
        onClick={() => {
          if (!editing) onSelect();
        }}
        onDoubleClick={() => {
          if (!editing) startRename();
        }}
        onContextMenu={(e) => {
          if (editing) return;
          onContextMenu(e);
        }}
        onPointerDown={(e) => {
          if (!editing) onReorderPointerDown(e);
        }}
        onKeyDown={onKeyDown}
      >
        {expandable ? (
          <button
            type="button"
            className="project-chevron"
            aria-label={expanded ? "Collapse project" : "Expand project"}
            aria-pressed={expanded}
            onClick={(e) => {
              e.stopPropagation();
              if (!editing) onToggleExpanded();
            }}
            onPointerDown={(e) => e.stopPropagation()}
            onDoubleClick={(e) => e.stopPropagation()}
          >
            <Icon name={expanded ? "chevronDown" : "chevronRight"} size={13} />
          </button>
        ) : (
          <span className="project-folder-icon">
            <Icon name="folder" size={14} />
          </span>
        )}
        {editing ? (
          <input
            ref={fieldRef}
            className="project-rename"
            value={draft}
            aria-label="Project name"
            onChange={(e) => setDraft(e.target.value)}
            onClick={(e) => e.stopPropagation()}
            onDoubleClick={(e) => e.stopPropagation()}
            onKeyDown={onFieldKeyDown}
            onBlur={commit}
          />
        ) : (
          <span className="project-name">{project.name}</span>
        )}
        {synced && (
          <span className="project-synced" role="img" aria-label="Synced to Halvex Cloud" title="Synced to Halvex Cloud">
            <Icon name="check" size={12} />
          </span>
        )}
        {attention > 0 && (
          <span className="project-attention" aria-label={attentionLabel(attention)} title={attentionTitle(attention)}>
            {attention}
          </span>
        )}
        {busy && attention === 0 && <span className="busy-spinner" role="status" aria-label={busyLabel} title={busyLabel} />}
        {unreadCompletion && (
          <span
            className="completion-dot"
            role="img"
            aria-label="New terminal output"
            title="A terminal finished — open this project to view it"
          />
        )}
        {count > 0 && <span className="project-count">{count}</span>}
        <button
          type="button"
          className="project-more"
          aria-label={`${project.name} — project menu`}
          title="Project menu"
          onClick={(e) => {
            e.stopPropagation();
            if (!editing) onMenu(e);
          }}
          onPointerDown={(e) => e.stopPropagation()}
          onDoubleClick={(e) => e.stopPropagation()}
        >
          <Icon name="more" size={14} />
        </button>
      </div>
      {expandable && expanded && children ? <div className="project-children">{children}</div> : null}
    </div>
  );
}
