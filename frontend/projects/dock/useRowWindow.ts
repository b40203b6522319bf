// Long lists of fixed-height rows (a big change list, a long diff) build only the rows in view plus
// a margin, so showing them costs the same for 300 rows as for 30,000.
import { useCallback, useRef, useState, type UIEvent } from "react";

export interface RowRange {
  from: number;
  to: number;
}

/**
 * The rows of a list to build: those inside the view and `overscan` more on each side. `viewTop` is
 * the view's top measured from the list's first row: negative while the list starts below it.
 */
export function rowRange(viewTop: number, viewHeight: number, count: number, rowHeight: number, overscan: number): RowRange {
  const clamp = (row: number) => Math.min(count, Math.max(0, row));
  const to = clamp(Math.ceil((viewTop + viewHeight) / rowHeight) + overscan);
  return { from: Math.min(to, clamp(Math.floor(viewTop / rowHeight) - overscan)), to };
}

export interface ScrollView {
  /** The scroll offset, in whole rows' heights, so a scroll renders again only when a row moves out. */
  top: number;
  height: number;
}

/**
 * The view of a scrolling element: its scroll offset and its height, measured when it mounts and
 * when it is resized; before that (and where nothing is laid out) `fallbackHeight` stands in.
 */
export function useScrollView(rowHeight: number, fallbackHeight: number) {
  const [top, setTop] = useState(0);
  const [height, setHeight] = useState(fallbackHeight);
  const observer = useRef<ResizeObserver | null>(null);

  // A callback ref, so an element that comes later is measured too.
  const ref = useCallback((el: HTMLElement | null) => {
    observer.current?.disconnect();
    observer.current = null;
    if (!el) return;
    const measure = () => {
      if (el.clientHeight > 0) setHeight(el.clientHeight);
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    observer.current = new ResizeObserver(measure);
    observer.current.observe(el);
  }, []);

  const onScroll = useCallback(
    (event: UIEvent<HTMLElement>) => setTop(Math.floor(event.currentTarget.scrollTop / rowHeight) * rowHeight),
    [rowHeight],
  );
  const view: ScrollView = { top, height };
  return { ref, onScroll, view };
}

/** The rows a list that scrolls by itself shows, with the paddings that stand in for the others. */
export function useRowWindow(count: number, rowHeight: number, overscan: number, fallbackHeight: number) {
  const { ref, onScroll, view } = useScrollView(rowHeight, fallbackHeight);
  // A scroll offset read before the list got shorter may lie past its end: the last rows are shown.
  const top = Math.min(view.top, Math.max(0, count * rowHeight - view.height));
  const range = rowRange(top, view.height, count, rowHeight, overscan);
  return { ref, onScroll, ...range, before: range.from * rowHeight, after: (count - range.to) * rowHeight };
}
