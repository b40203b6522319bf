// One unified diff, line by line, coloured by kind; long diffs are cut to keep the dock quick.
import { useMemo } from "react";
import { classifyDiffLines, DIFF_LINE_LIMIT, splitDiffLines } from "../model/changes";

export function DiffView({ diff }: { diff: string }) {
  const { lines, kinds } = useMemo(() => {
    const all = splitDiffLines(diff);
    return { lines: all, kinds: classifyDiffLines(all, DIFF_LINE_LIMIT) };
  }, [diff]);
  return (
    <div className="dk-diff" tabIndex={0} aria-label="Diff">
      {kinds.map((kind, i) => (
        <div key={i} className={`dk-diff-line dk-diff-${kind}`}>
          {lines[i] || " "}
        </div>
      ))}
      {lines.length > kinds.length && (
        <p className="dk-note">
          Showing the first {kinds.length.toLocaleString()} of {lines.length.toLocaleString()} lines.
        </p>
      )}
    </div>
  );
}
