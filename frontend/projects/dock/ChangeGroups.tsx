// The two groups of the Changes tab (Staged and Changes) in one scrolling box: each with its head,
// its group action and its rows, of which only those in view (and a margin) are built.
import { useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { IconButton } from "../../ui/Button";
import type { GitChange } from "../commands";
import { changeKindLabels, changeLetter, changeTone, splitChangePath, type ChangeGroup, type ChangeSelection } from "../model/changes";
import { rowRange, useScrollView, type ScrollView } from "./useRowWindow";

/** Each row's height in pixels; .dk-group .dk-row in dock.css holds the same. */
const ROW_HEIGHT = 24;
const OVERSCAN = 8;
const FALLBACK_VIEW = 40 * ROW_HEIGHT;

interface GroupsProps {
  staged: GitChange[];
  changes: GitChange[];
  selection: ChangeSelection | null;
  busy: boolean;
  onSelect(change: GitChange, group: ChangeGroup): void;
  onStage(changes: GitChange[]): void;
  onUnstage(changes: GitChange[]): void;
}

export function ChangeGroups({ staged, changes, selection, busy, onSelect, onStage, onUnstage }: GroupsProps) {
  const scroll = useScrollView(ROW_HEIGHT, FALLBACK_VIEW);
  const above = `${staged.length}/${changes.length}`;
  return (
    <div className="dk-groups" ref={scroll.ref} onScroll={scroll.onScroll}>
      <ChangeGroupList
        group="staged"
        changes={staged}
        view={scroll.view}
        above={above}
        selection={selection}
        busy={busy}
        onSelect={onSelect}
        onAct={onUnstage}
      />
      <ChangeGroupList
        group="changes"
        changes={changes}
        view={scroll.view}
        above={above}
        selection={selection}
        busy={busy}
        onSelect={onSelect}
        onAct={onStage}
      />
    </div>
  );
}

interface Props {
  group: ChangeGroup;
  changes: GitChange[];
  view: ScrollView;
  above: string;
  selection: ChangeSelection | null;
  busy: boolean;
  onSelect(change: GitChange, group: ChangeGroup): void;
  onAct(changes: GitChange[]): void;
}

function ChangeGroupList({ group, changes, view, above, selection, busy, onSelect, onAct }: Props) {
  const staged = group === "staged";
  const title = staged ? "Staged" : "Changes";
  return (
    <section className="dk-group" aria-label={title}>
      <div className="dk-group-head">
        <span>{title}</span>
        <span className="dk-count">{changes.length}</span>
        {changes.length > 0 && (
          <button type="button" className="dk-link" disabled={busy} onClick={() => onAct(changes)}>
            {staged ? "Unstage all" : "Stage all"}
          </button>
        )}
      </div>
      {changes.length === 0 ? (
        <p className="dk-note">{staged ? "Nothing staged." : "No unstaged changes."}</p>
      ) : (
        <WindowedRows count={changes.length} view={view} above={above}>
          {(from, to) =>
            changes
              .slice(from, to)
              .map((change) => (
                <ChangeRow
                  key={change.path}
                  change={change}
                  group={group}
                  selected={selection?.group === group && selection.path === change.path}
                  busy={busy}
                  onSelect={onSelect}
                  onAct={onAct}
                />
              ))
          }
        </WindowedRows>
      )}
    </section>
  );
}

function ChangeRow({
  change,
  group,
  selected,
  busy,
  onSelect,
  onAct,
}: Omit<Props, "changes" | "selection" | "view" | "above"> & { change: GitChange; selected: boolean }) {
  const letter = changeLetter(change, group);
  const label = changeKindLabels[letter];
  const { dir, base } = splitChangePath(change.path);
  return (
    <li className={selected ? "dk-row is-selected" : "dk-row"}>
      <button
        type="button"
        className="dk-row-main"
        aria-pressed={selected}
        title={`${label ?? "Changed"} — ${change.path}`}
        onClick={() => onSelect(change, group)}
      >
        <span className={`dk-badge dk-tone-${changeTone(letter)}`} aria-label={label ?? letter}>
          {letter}
        </span>
        {change.from && <span className="dk-faint">{change.from} → </span>}
        <span className="dk-base">{base}</span>
        {dir && <span className="dk-faint dk-dir">{dir}</span>}
      </button>
      <IconButton
        icon={group === "staged" ? "undo" : "plus"}
        label={`${group === "staged" ? "Unstage" : "Stage"} ${base}`}
        size={14}
        disabled={busy}
        onClick={() => onAct([change])}
      />
    </li>
  );
}

/**
 * The rows of one group inside the shared scrolling box, placed by their index; paddings stand in
 * for the rows not built. Until the list's place in the box is known, no row is built.
 */
function WindowedRows({
  count,
  view,
  above,
  children,
}: {
  count: number;
  view: ScrollView;
  /** Whatever sets where the list starts in the box: the lengths of the groups. */
  above: string;
  children: (from: number, to: number) => ReactNode;
}) {
  const list = useRef<HTMLUListElement>(null);
  const [offset, setOffset] = useState<number | null>(null);
  // Where the list starts in the box moves with everything above it (the other group's length).
  useLayoutEffect(() => {
    if (list.current) setOffset(list.current.offsetTop);
  }, [above]);
  const { from, to } = offset === null ? { from: 0, to: 0 } : rowRange(view.top - offset, view.height, count, ROW_HEIGHT, OVERSCAN);
  return (
    <ul ref={list} className="dk-rows" style={{ paddingTop: from * ROW_HEIGHT, paddingBottom: (count - to) * ROW_HEIGHT }}>
      {children(from, to)}
    </ul>
  );
}
