// Open overlays (dialogs, menus, the cheat sheet) stacked in the order they opened. Escape and
// outside presses belong to the topmost one only, so one key press never closes two layers and
// never throws away the edits of a dialog underneath.
import { useCallback, useLayoutEffect, useRef } from "react";

let opened = 0;
const open = new Map<object, number>();

function isTopmost(token: object): boolean {
  const mine = open.get(token);
  if (mine === undefined) return false;
  for (const order of open.values()) if (order > mine) return false;
  return true;
}

/** The number of overlays open right now. */
export function openOverlayCount(): number {
  return open.size;
}

/**
 * Registers an overlay while `active` is true and returns a function that tells whether it is the
 * topmost one. The order is fixed when the overlay renders open, so a dialog that opens together
 * with the one it sits on still counts as above it.
 */
export function useOverlayLayer(active: boolean): () => boolean {
  const token = useRef<object>({}).current;
  const order = useRef(0);
  const wasActive = useRef(false);
  if (active && !wasActive.current) order.current = ++opened;
  wasActive.current = active;

  useLayoutEffect(() => {
    if (!active) return;
    open.set(token, order.current);
    return () => {
      open.delete(token);
    };
  }, [active, token]);

  return useCallback(() => isTopmost(token), [token]);
}
