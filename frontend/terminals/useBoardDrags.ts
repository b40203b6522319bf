// Dragging on the board: a cell's head onto another cell swaps the two panes; a seam resizes the
// splits on either side of it.
import { useRef, useState, type PointerEvent as ReactPointerEvent, type RefObject } from "react";
import { dragSeam, type LayoutDivider, type LayoutNode, type LayoutRect } from "./model/layout";

const DRAG_THRESHOLD_PX = 5;

export interface CellDrag {
  id: string;
  fromIdx: number;
  overIdx: number | null;
  gx: number;
  gy: number;
}

/** The first leaf rectangle (fractions of the board) that holds the point. */
export function leafAt(rects: LayoutRect[], fx: number, fy: number): number | null {
  const i = rects.findIndex((r) => fx >= r.left && fx <= r.left + r.width && fy >= r.top && fy <= r.top + r.height);
  return i < 0 ? null : i;
}

export function useCellDrag(
  boardRef: RefObject<HTMLElement | null>,
  rects: () => LayoutRect[],
  onSwap: (fromIdx: number, toIdx: number) => void,
) {
  const [drag, setDrag] = useState<CellDrag | null>(null);

  const start = (e: ReactPointerEvent, id: string, fromIdx: number) => {
    if (e.button !== 0) return;
    const x0 = e.clientX;
    const y0 = e.clientY;
    let active = false;
    let over: number | null = null;
    const move = (ev: PointerEvent) => {
      if (!active && Math.hypot(ev.clientX - x0, ev.clientY - y0) < DRAG_THRESHOLD_PX) return;
      if (!active) {
        active = true;
        document.documentElement.classList.add("is-term-dragging");
      }
      const board = boardRef.current?.getBoundingClientRect();
      over = null;
      if (board && board.width > 0 && board.height > 0) {
        const hit = leafAt(rects(), (ev.clientX - board.left) / board.width, (ev.clientY - board.top) / board.height);
        over = hit === fromIdx ? null : hit;
      }
      setDrag({ id, fromIdx, overIdx: over, gx: ev.clientX, gy: ev.clientY });
    };
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      document.documentElement.classList.remove("is-term-dragging");
      setDrag(null);
      if (active && over !== null && over !== fromIdx) onSwap(fromIdx, over);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  return { drag, start };
}

export function useSeamDrag(boardRef: RefObject<HTMLElement | null>, onDone: (tree: LayoutNode) => void) {
  const [liveTree, setLiveTree] = useState<LayoutNode | null>(null);
  const dragging = useRef(false);

  const start = (e: ReactPointerEvent, tree: LayoutNode, seam: LayoutDivider) => {
    if (e.button !== 0 || dragging.current) return;
    e.preventDefault();
    e.stopPropagation();
    const board = boardRef.current?.getBoundingClientRect();
    if (!board) return;
    dragging.current = true;
    const x0 = e.clientX;
    const y0 = e.clientY;
    let moved = false;
    let current = tree;
    const cls = seam.dir === "col" ? "is-col-resizing" : "is-row-resizing";
    document.documentElement.classList.add(cls);
    const move = (ev: PointerEvent) => {
      moved = true;
      current =
        seam.dir === "col" ? dragSeam(tree, seam, ev.clientX - x0, board.width) : dragSeam(tree, seam, ev.clientY - y0, board.height);
      setLiveTree(current);
    };
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      document.documentElement.classList.remove(cls);
      dragging.current = false;
      setLiveTree(null);
      if (moved) onDone(current);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  return { liveTree, start };
}
