// Reordering the rail's projects by dragging a row onto another one.
import { useCallback, useEffect, useRef, useState, type PointerEvent } from "react";

/** A press turns into a drag only once the pointer is this far (straight line) from where it went down. */
export const DRAG_THRESHOLD_PX = 5;
const DRAGGING_CLASS = "is-dragging-project";

export interface RowDragState {
  id: string;
  overId: string | null;
}

/** The project row at a point of the window, found by hit-testing. */
function rowIdAt(x: number, y: number): string | null {
  const hit = document.elementFromPoint(x, y);
  const row = hit instanceof Element ? hit.closest<HTMLElement>("[data-project-row]") : null;
  return row?.dataset.projectId ?? null;
}

/**
 * Swallows the click that ends a drag, so that releasing over a row does not also select it. A
 * new press clears it, in case the release happened where no click follows.
 */
function swallowNextClick(): void {
  const swallow = (e: Event) => {
    e.preventDefault();
    e.stopPropagation();
    done();
  };
  const done = () => {
    window.removeEventListener("click", swallow, true);
    window.removeEventListener("pointerdown", done, true);
  };
  window.addEventListener("click", swallow, true);
  window.addEventListener("pointerdown", done, true);
}

export function useRowDrag(onDrop: (fromId: string, toId: string) => void) {
  const [drag, setDrag] = useState<RowDragState | null>(null);
  const dropRef = useRef(onDrop);
  dropRef.current = onDrop;
  const cleanup = useRef<(() => void) | null>(null);

  useEffect(() => () => cleanup.current?.(), []);

  const onPointerDown = useCallback((e: PointerEvent<HTMLElement>, id: string) => {
    if (e.button !== 0) return;
    cleanup.current?.();
    const startX = e.clientX;
    const startY = e.clientY;
    let current: RowDragState | null = null;

    const move = (ev: globalThis.PointerEvent) => {
      let started = false;
      if (!current) {
        if (Math.hypot(ev.clientX - startX, ev.clientY - startY) < DRAG_THRESHOLD_PX) return;
        current = { id, overId: null };
        started = true;
        document.documentElement.classList.add(DRAGGING_CLASS);
      }
      const over = rowIdAt(ev.clientX, ev.clientY);
      const overId = over === id ? null : over;
      if (started || current.overId !== overId) {
        current = { id, overId };
        setDrag(current);
      }
    };
    const up = () => {
      const finished = current;
      stop();
      if (!finished) return;
      swallowNextClick();
      if (finished.overId && finished.overId !== finished.id) dropRef.current(finished.id, finished.overId);
    };
    const stop = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("pointercancel", stop);
      document.documentElement.classList.remove(DRAGGING_CLASS);
      cleanup.current = null;
      setDrag(null);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    window.addEventListener("pointercancel", stop);
    cleanup.current = stop;
  }, []);

  return { drag, onPointerDown };
}
