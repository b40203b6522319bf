// Saved boards: one card each, launched with a click, renamed in place, reordered by dragging.
import { useRef, useState, type KeyboardEvent } from "react";
import { folderBaseName, type BoardTemplate } from "../../state";
import { classNames } from "../../ui/Button";
import { Icon } from "../../ui/Icon";
import { LimitNote } from "../../ui/LimitNote";
import { useInlineRename } from "../../ui/useInlineRename";
import { accessLevelName, cliById } from "../model/catalog";
import { leafCount } from "../model/layout";
import { useBranch } from "./cachedBranch";
import { LayoutMiniature } from "./LayoutMiniature";
import "./setup.css";

export const FAVORITE_NAME_MAX = 48;
const DRAG_TYPE = "application/x-halvex-favorite";

/** The card's foot: the agent's name, the pane count and, when set, the access level. */
export function favoriteMeta(template: Pick<BoardTemplate, "agent" | "layout">): string {
  const n = leafCount(template.layout);
  let meta = `${cliById(template.agent.agentId).name} · ${n} ${n === 1 ? "pane" : "panes"}`;
  const access = accessLevelName(template.agent.permission);
  if (access) meta += ` · ${access}`;
  return meta;
}

export interface FavoriteCardProps {
  template: BoardTemplate;
  dropTarget: boolean;
  onPick(): void;
  onRemove(): void;
  onRename(name: string): void;
  onDragStart(): void;
  onDragOver(): void;
  onDragEnd(): void;
  /** The dropped card's id as the drag carried it (null when it carried none). */
  onDrop(draggedId: string | null): void;
}

export function FavoriteCard({
  template,
  dropTarget,
  onPick,
  onRemove,
  onRename,
  onDragStart,
  onDragOver,
  onDragEnd,
  onDrop,
}: FavoriteCardProps) {
  const { editing, draft, setDraft, fieldRef, startRename, commit, onFieldKeyDown } = useInlineRename<HTMLTextAreaElement>(
    template.name,
    onRename,
  );
  // A click whose press began while the name was being edited ends that edit, nothing more.
  const pressDuringEdit = useRef(false);
  const branch = useBranch(template.folderPath);
  const folderLabel = template.folderName || folderBaseName(template.folderPath) || template.folderPath;

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (editing || e.target !== e.currentTarget) return;
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      onPick();
    }
  };

  return (
    <div
      className={classNames("favorite-card", dropTarget && "drop-target")}
      role="button"
      tabIndex={0}
      draggable={!editing}
      onPointerDown={() => {
        pressDuringEdit.current = editing;
      }}
      onClick={() => {
        if (editing || pressDuringEdit.current) return;
        onPick();
      }}
      onKeyDown={onKeyDown}
      onDragStart={(e) => {
        e.dataTransfer.effectAllowed = "move";
        e.dataTransfer.setData(DRAG_TYPE, template.id);
        onDragStart();
      }}
      onDragOver={(e) => {
        e.preventDefault();
        e.dataTransfer.dropEffect = "move";
        onDragOver();
      }}
      onDragEnd={onDragEnd}
      onDrop={(e) => {
        e.preventDefault();
        onDrop(e.dataTransfer.getData(DRAG_TYPE) || null);
      }}
    >
      <LayoutMiniature layout={template.layout} className="favorite-mini" />
      <div className="favorite-body">
        {editing ? (
          <>
            <textarea
              ref={fieldRef}
              className="favorite-rename"
              rows={2}
              maxLength={FAVORITE_NAME_MAX}
              value={draft}
              aria-label="Favorite name"
              onChange={(e) => setDraft(e.target.value.replace(/[\r\n]+/g, " "))}
              onClick={(e) => e.stopPropagation()}
              onKeyDown={onFieldKeyDown}
              onBlur={commit}
            />
            <LimitNote value={draft} max={FAVORITE_NAME_MAX} />
          </>
        ) : (
          <div className="favorite-name" title="Double-click to rename" onDoubleClick={(e) => (e.stopPropagation(), startRename())}>
            {template.name}
          </div>
        )}
        <div className="favorite-folder" title={template.folderPath}>
          <Icon name="folder" size={12} />
          <span>{folderLabel}</span>
        </div>
        <div className="favorite-foot">
          {branch && (
            <span className="favorite-branch">
              <Icon name="gitBranch" size={12} />
              <span>{branch}</span>
            </span>
          )}
          <span className="favorite-meta">{favoriteMeta(template)}</span>
        </div>
      </div>
      <div className="favorite-actions">
        <button
          type="button"
          className="favorite-action"
          aria-label="Rename"
          title="Rename"
          onClick={(e) => {
            e.stopPropagation();
            startRename();
          }}
        >
          <Icon name="edit" size={12} />
        </button>
        <button
          type="button"
          className="favorite-action"
          aria-label="Delete"
          title="Delete"
          onClick={(e) => {
            e.stopPropagation();
            onRemove();
          }}
        >
          <Icon name="close" size={12} />
        </button>
      </div>
    </div>
  );
}

export interface FavoritesListProps {
  templates: BoardTemplate[];
  onPick(template: BoardTemplate): void;
  onRemove(id: string): void;
  onRename(id: string, name: string): void;
  onReorder(fromId: string, toId: string): void;
}

export function FavoritesList({ templates, onPick, onRemove, onRename, onReorder }: FavoritesListProps) {
  const [dragged, setDragged] = useState<string | null>(null);
  const [over, setOver] = useState<string | null>(null);

  if (templates.length === 0) {
    return (
      <div className="favorites-empty">
        <Icon name="star" size={18} />
        <div className="favorites-empty-title">No favorites yet</div>
        <div className="favorites-empty-text">
          Set up your first board below — keep “Save as favorite” checked and it'll live here for one-click launches.
        </div>
      </div>
    );
  }
  return (
    <div className="favorites-list">
      {templates.map((t) => (
        <FavoriteCard
          key={t.id}
          template={t}
          dropTarget={dragged !== null && dragged !== t.id && over === t.id}
          onPick={() => onPick(t)}
          onRemove={() => onRemove(t.id)}
          onRename={(name) => onRename(t.id, name)}
          onDragStart={() => setDragged(t.id)}
          onDragOver={() => setOver(t.id)}
          onDragEnd={() => {
            setDragged(null);
            setOver(null);
          }}
          onDrop={(carried) => {
            const from = carried ?? dragged;
            if (from && from !== t.id) onReorder(from, t.id);
            setDragged(null);
            setOver(null);
          }}
        />
      ))}
    </div>
  );
}
