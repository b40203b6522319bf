// One unified diff, line by line, coloured by kind; long diffs are cut to keep the dock quick.
// Only the lines in view (and a margin) are built: a 3,000-line diff opens as fast as a short one.
import { memo, useMemo } from "react";
import { classifyDiffLines, DIFF_LINE_LIMIT, splitDiffLines } from "../model/changes";
import { useRowWindow } from "./useRowWindow";

/** Each line's height in pixels; .dk-diff-line in dock.css holds the same. */
export const DIFF_ROW_HEIGHT = 18;
const OVERSCAN = 30;
const FALLBACK_VIEW = 40 * DIFF_ROW_HEIGHT;
const TAB_COLUMNS = 4;

export const DiffView = memo(function DiffView({ diff }: { diff: string }) {
  const { lines, kinds, columns } = useMemo(() => {
    const all = splitDiffLines(diff);
    const kinds = classifyDiffLines(all, DIFF_LINE_LIMIT);
    return { lines: all, kinds, columns: widestLine(all, kinds.length) };
  }, [diff]);
  const rows = useRowWindow(kinds.length, DIFF_ROW_HEIGHT, OVERSCAN, FALLBACK_VIEW);
  return (
    <div className="dk-diff" ref={rows.ref} onScroll={rows.onScroll} tabIndex={0} aria-label="Diff">
      {/* The full height and the widest line's width keep both scroll bars true to the whole diff. */}
      <div className="dk-diff-rows" style={{ paddingTop: rows.before, paddingBottom: rows.after, minWidth: `${columns}ch` }}>
        {kinds.slice(rows.from, rows.to).map((kind, i) => (
          <div key={rows.from + i} className={`dk-diff-line dk-diff-${kind}`}>
            {lines[rows.from + i] || " "}
          </div>
        ))}
      </div>
      {lines.length > kinds.length && (
        <p className="dk-note">
          Showing the first {kinds.length.toLocaleString()} of {lines.length.toLocaleString()} lines.
        </p>
      )}
    </div>
  );
});

/** The widest of the first `count` lines in columns, a tab taking up to a full tab stop. */
function widestLine(lines: readonly string[], count: number): number {
  let widest = 0;
  for (let i = 0; i < count; i++) {
    const line = lines[i];
    let columns = line.length;
    if (line.includes("\t")) {
      columns = 0;
      for (const ch of line) columns = ch === "\t" ? columns + TAB_COLUMNS - (columns % TAB_COLUMNS) : columns + 1;
    }
    if (columns > widest) widest = columns;
  }
  return widest;
}
