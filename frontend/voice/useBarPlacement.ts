// Where the voice bar sits and whether it is folded to its orb, both kept for the window's
// session: the bar can be dragged anywhere 8 px inside the window.
import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type RefObject } from "react";
import { readSessionStorage, writeSessionStorage } from "../platform/local-storage";
import { clampBarPosition, dodgeField } from "./model/bar";

export const COLLAPSED_KEY = "halvex.agentBar.collapsed";
export const POSITION_KEY = "halvex.agentBar.pos";

type Point = { x: number; y: number };

function storedPosition(): Point | null {
  try {
    const value = JSON.parse(readSessionStorage(POSITION_KEY) ?? "null");
    if (value && Number.isFinite(value.x) && Number.isFinite(value.y)) return { x: value.x, y: value.y };
  } catch {
    // Unreadable: the default place.
  }
  return null;
}

const INTERACTIVE = "button, input, textarea, a";
// The style sheet's default place: this far above the window's bottom edge.
const DEFAULT_BOTTOM = 20;
const TYPED_INTO = 'input, textarea, [contenteditable="true"]';

/** The focused element the user types into, outside the bar; null for anything else. */
function focusedField(bar: HTMLElement | null): HTMLElement | null {
  const el = document.activeElement;
  if (!(el instanceof HTMLElement) || !el.matches(TYPED_INTO) || bar?.contains(el)) return null;
  return el;
}

export function useBarPlacement(barRef: RefObject<HTMLElement>) {
  const [collapsed, setCollapsed] = useState(() => readSessionStorage(COLLAPSED_KEY) === "1");
  const [pos, setPos] = useState<Point | null>(storedPosition);
  const [dragging, setDragging] = useState(false);
  const drag = useRef<{ dx: number; dy: number; moved: boolean; last: Point | null } | null>(null);

  const toggleCollapsed = useCallback(() => {
    setCollapsed((was) => {
      writeSessionStorage(COLLAPSED_KEY, was ? "0" : "1");
      return !was;
    });
  }, []);

  const place = (x: number, y: number): Point => {
    const rect = barRef.current?.getBoundingClientRect();
    return clampBarPosition(
      x,
      y,
      { width: rect?.width ?? 0, height: rect?.height ?? 0 },
      { width: window.innerWidth, height: window.innerHeight },
    );
  };

  const onPointerDown = (e: ReactPointerEvent<HTMLElement>) => {
    if (e.button !== 0 || !barRef.current) return;
    if (e.target instanceof Element && e.target.closest(INTERACTIVE)) return;
    const rect = barRef.current.getBoundingClientRect();
    drag.current = { dx: e.clientX - rect.left, dy: e.clientY - rect.top, moved: false, last: null };
    try {
      barRef.current.setPointerCapture(e.pointerId);
    } catch {
      // Dragging still works while the pointer stays over the bar.
    }
  };

  const onPointerMove = (e: ReactPointerEvent<HTMLElement>) => {
    const d = drag.current;
    if (!d) return;
    const next = place(e.clientX - d.dx, e.clientY - d.dy);
    d.moved = true;
    d.last = next;
    setDragging(true);
    setPos(next);
  };

  const onPointerEnd = (e: ReactPointerEvent<HTMLElement>) => {
    const d = drag.current;
    if (!d) return;
    drag.current = null;
    setDragging(false);
    try {
      barRef.current?.releasePointerCapture(e.pointerId);
    } catch {
      // Already released.
    }
    if (d.moved && d.last) writeSessionStorage(POSITION_KEY, JSON.stringify(d.last));
  };

  const placed = pos !== null;
  const placeRef = useRef(place);
  placeRef.current = place;
  useEffect(() => {
    if (!placed) return;
    const onResize = () => setPos((p) => (p ? placeRef.current(p.x, p.y) : p));
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, [placed]);

  // The bar steps aside while it would cover the focused field (a terminal's cursor, a settings
  // field), and goes back when the focus leaves it. The stepped-aside place is never stored.
  const [aside, setAside] = useState<Point | null>(null);
  useEffect(() => {
    let frame = 0;
    const same = (a: Point | null, b: Point | null) => a === b || (!!a && !!b && a.x === b.x && a.y === b.y);
    const check = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => {
        const bar = barRef.current;
        const field = focusedField(bar);
        let next: Point | null = null;
        if (bar && field && !drag.current) {
          const { width, height } = bar.getBoundingClientRect();
          // Where the bar stands when nothing is in its way: its stored place, else the default
          // place of the style sheet (centred, 20 px above the bottom edge).
          const home = pos ?? { x: (window.innerWidth - width) / 2, y: window.innerHeight - DEFAULT_BOTTOM - height };
          const f = field.getBoundingClientRect();
          next = dodgeField(
            { left: home.x, top: home.y, width, height },
            { left: f.left, top: f.top, width: f.width, height: f.height },
            { width: window.innerWidth, height: window.innerHeight },
          );
        }
        setAside((was) => (same(was, next) ? was : next));
      });
    };
    check();
    document.addEventListener("focusin", check);
    document.addEventListener("focusout", check);
    document.addEventListener("input", check);
    window.addEventListener("resize", check);
    return () => {
      cancelAnimationFrame(frame);
      document.removeEventListener("focusin", check);
      document.removeEventListener("focusout", check);
      document.removeEventListener("input", check);
      window.removeEventListener("resize", check);
    };
  }, [barRef, pos, collapsed]);

  return {
    collapsed,
    toggleCollapsed,
    pos: aside ?? pos,
    dragging,
    handlers: { onPointerDown, onPointerMove, onPointerUp: onPointerEnd, onPointerCancel: onPointerEnd },
  };
}
