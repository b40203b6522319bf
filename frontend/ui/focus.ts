// Keyboard focus inside an overlay.
import { useEffect, type RefObject } from "react";

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"]), [contenteditable="true"]';

export function focusableIn(container: HTMLElement): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => !el.hasAttribute("data-focus-skip"));
}

/** Keeps Tab and Shift+Tab cycling inside `container`; returns true when it moved the focus. */
export function trapTab(e: KeyboardEvent | React.KeyboardEvent, container: HTMLElement): boolean {
  if (e.key !== "Tab") return false;
  const items = focusableIn(container);
  if (items.length === 0) {
    e.preventDefault();
    container.focus();
    return true;
  }
  const first = items[0];
  const last = items[items.length - 1];
  const active = document.activeElement;
  const inside = active instanceof HTMLElement && container.contains(active);
  if (e.shiftKey && (!inside || active === first || active === container)) {
    e.preventDefault();
    last.focus();
    return true;
  }
  if (!e.shiftKey && (!inside || active === last)) {
    e.preventDefault();
    first.focus();
    return true;
  }
  return false;
}

/**
 * Keeps the keyboard focus inside `containerRef` while `active` and the overlay is the topmost
 * one. A field that drops its focus on Enter (to commit) leaves it on the page's body: the next
 * Tab then goes on from that field inside the overlay instead of into the page behind it. Focus
 * that something outside moves behind the overlay is brought back.
 */
export function useFocusTrap(containerRef: RefObject<HTMLElement | null>, active: boolean, isTop: () => boolean): void {
  useEffect(() => {
    if (!active) return;
    let lastInside: HTMLElement | null = null;
    const inside = (node: unknown): node is HTMLElement => node instanceof HTMLElement && !!containerRef.current?.contains(node);
    const onFocusIn = (e: FocusEvent) => {
      const container = containerRef.current;
      if (!container) return;
      if (inside(e.target)) {
        lastInside = e.target;
        return;
      }
      if (!isTop() || !(e.target instanceof HTMLElement)) return;
      (lastInside?.isConnected && inside(lastInside) ? lastInside : container).focus({ preventScroll: true });
    };
    // Bubbling on the window: a field that uses Tab itself (an editor that indents) has already
    // cancelled the key by then.
    const onKeyDown = (e: KeyboardEvent) => {
      const container = containerRef.current;
      if (e.key !== "Tab" || e.defaultPrevented || !container || !isTop()) return;
      const focused = document.activeElement;
      if (inside(focused) && focused !== container) return;
      e.preventDefault();
      const items = focusableIn(container);
      if (items.length === 0) {
        container.focus();
        return;
      }
      const from = lastInside?.isConnected ? items.indexOf(lastInside) : -1;
      const next = from < 0 ? (e.shiftKey ? items.length - 1 : 0) : (from + (e.shiftKey ? items.length - 1 : 1)) % items.length;
      items[next].focus();
    };
    document.addEventListener("focusin", onFocusIn);
    window.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("focusin", onFocusIn);
      window.removeEventListener("keydown", onKeyDown);
    };
  }, [active, containerRef, isTop]);
}
