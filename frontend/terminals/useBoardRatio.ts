// The board's width / height, for the even grid's column count. A new measure replaces the old one
// only when it differs by more than 0.04, so small layout jitter does not reshape the board.
import { useEffect, useState, type RefObject } from "react";

export const DEFAULT_ASPECT = 1.6;

export function nextAspect(current: number, width: number, height: number): number {
  if (!(width > 0) || !(height > 0)) return current;
  const measured = width / height;
  return Math.abs(measured - current) > 0.04 ? measured : current;
}

export function useBoardAspect(ref: RefObject<HTMLElement | null>): number {
  const [aspect, setAspect] = useState(DEFAULT_ASPECT);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    let frame = 0;
    const measure = () => {
      frame = 0;
      const r = el.getBoundingClientRect();
      setAspect((a) => nextAspect(a, r.width, r.height));
    };
    const observer = new ResizeObserver(() => {
      if (!frame) frame = requestAnimationFrame(measure);
    });
    observer.observe(el);
    measure();
    return () => {
      observer.disconnect();
      if (frame) cancelAnimationFrame(frame);
    };
  }, [ref]);
  return aspect;
}
