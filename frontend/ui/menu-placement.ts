// Where a context menu opens: at the pointer, or under the element when opened from the keyboard,
// moved inside the window so that it never hangs over an edge.

export const MENU_WIDTH = 196;
const EDGE = 8;

export type MenuEntry = { kind: "sep" } | { kind?: "item"; label: string };

/** 10 px of padding, 30 px per action and 9 px per separator. */
export function estimatedMenuHeight(items: readonly MenuEntry[]): number {
  return 10 + items.reduce((h, item) => h + (item.kind === "sep" ? 9 : 30), 0);
}

export function menuPlacement(
  x: number,
  y: number,
  items: readonly MenuEntry[],
  viewport: { width: number; height: number } = { width: window.innerWidth, height: window.innerHeight },
): { left: number; top: number } {
  return {
    left: Math.max(EDGE, Math.min(x, viewport.width - MENU_WIDTH - EDGE)),
    top: Math.max(EDGE, Math.min(y, viewport.height - estimatedMenuHeight(items) - EDGE)),
  };
}

interface PositionEvent {
  clientX: number;
  clientY: number;
  currentTarget: EventTarget | null;
  target: EventTarget | null;
  preventDefault(): void;
  stopPropagation(): void;
}

/** Claims a context-menu event and returns where its menu opens. */
export function contextMenuPosition(e: PositionEvent): { x: number; y: number } {
  e.preventDefault();
  e.stopPropagation();
  if (e.clientX === 0 && e.clientY === 0) {
    const element = (e.currentTarget instanceof Element ? e.currentTarget : null) ?? (e.target instanceof Element ? e.target : null);
    if (element) {
      const rect = element.getBoundingClientRect();
      return { x: rect.left, y: rect.bottom + 4 };
    }
  }
  return { x: e.clientX, y: e.clientY };
}
