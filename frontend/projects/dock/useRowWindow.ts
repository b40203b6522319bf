// Long lists of fixed-height rows (a big change list, a long diff) build only the rows in view plus
// a margin, so showing them costs the same for 300 rows as for 30,000.
import { useCallback, useRef, useState, type UIEvent } from "react";

export interface RowRange {
  from: number;
  to: number;
}

/** The rows to build: those inside the view and `overscan` more on each side. */
export function rowRange(scrollTop: number, viewHeight: number, count: number, rowHeight: number, overscan: number): RowRange {
  const first = Math.floor(Math.max(0, scrollTop) / rowHeight);
  const inView = Math.ceil(viewHeight / rowHeight) + 1;
  const from = Math.min(Math.max(0, first - overscan), Math.max(0, count - inView - overscan));
  return { from, to: Math.min(count, first + inView + overscan) };
}

/**
 * The range of rows a scrolling element shows. The view's height is measured when it mounts and
 * when it is resized; before that (and where nothing is laid out) `fallbackHeight` stands in.
 * Scrolling renders again only when the first row in view changes.
 */
export function useRowWindow(count: number, rowHeight: number, overscan: number, fallbackHeight: number) {
  const [firstRow, setFirstRow] = useState(0);
  const [viewHeight, setViewHeight] = useState(fallbackHeight);
  const observer = useRef<ResizeObserver | null>(null);

  // A callback ref, so an element that comes later (a list that grew long) is measured too.
  const ref = useCallback((el: HTMLElement | null) => {
    observer.current?.disconnect();
    observer.current = null;
    if (!el) return;
    const measure = () => {
      if (el.clientHeight > 0) setViewHeight(el.clientHeight);
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    observer.current = new ResizeObserver(measure);
    observer.current.observe(el);
  }, []);

  const onScroll = useCallback(
    (event: UIEvent<HTMLElement>) => setFirstRow(Math.floor(event.currentTarget.scrollTop / rowHeight)),
    [rowHeight],
  );
  const range = rowRange(firstRow * rowHeight, viewHeight, count, rowHeight, overscan);
  return { ref, onScroll, ...range, before: range.from * rowHeight, after: (count - range.to) * rowHeight };
}
