// One group of the Changes tab (Staged or Changes): its head with the group action, and its rows.
import { IconButton } from "../../ui/Button";
import type { GitChange } from "../commands";
import { changeKindLabels, changeLetter, changeTone, splitChangePath, type ChangeGroup, type ChangeSelection } from "../model/changes";
import { useRowWindow } from "./useRowWindow";

/** Long groups render only the rows in view, so a huge change list stays quick to show. */
const ROW_HEIGHT = 24;
const WINDOW_FROM = 200;
const VIEW_ROWS = 40;
const OVERSCAN = 10;

interface Props {
  group: ChangeGroup;
  changes: GitChange[];
  selection: ChangeSelection | null;
  busy: boolean;
  onSelect(change: GitChange, group: ChangeGroup): void;
  onAct(changes: GitChange[]): void;
}

export function ChangeGroupList({ group, changes, selection, busy, onSelect, onAct }: Props) {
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
        <WindowedRows count={changes.length}>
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
}: Omit<Props, "changes" | "selection"> & { change: GitChange; selected: boolean }) {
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

function WindowedRows({ count, children }: { count: number; children: (from: number, to: number) => React.ReactNode }) {
  const rows = useRowWindow(count, ROW_HEIGHT, OVERSCAN, VIEW_ROWS * ROW_HEIGHT);
  if (count < WINDOW_FROM) return <ul className="dk-rows">{children(0, count)}</ul>;
  return (
    <div className="dk-rows-window" ref={rows.ref} style={{ maxHeight: VIEW_ROWS * ROW_HEIGHT }} onScroll={rows.onScroll}>
      <ul className="dk-rows" style={{ paddingTop: rows.before, paddingBottom: rows.after }}>
        {children(rows.from, rows.to)}
      </ul>
    </div>
  );
}
