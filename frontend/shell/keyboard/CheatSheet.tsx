import { useEffect, useRef, useState } from "react";
import { IconButton } from "../../ui/Button";
import { Icon } from "../../ui/Icon";
import { useOverlayLayer } from "../../ui/overlay-stack";
import { shortcutGroups } from "./shortcut-groups";
import "./keyboard.css";

export const CHEAT_SHEET_WIDTH = 340;

export function initialCheatSheetPosition(width = window.innerWidth): { x: number; y: number } {
  return { x: Math.max(16, width - CHEAT_SHEET_WIDTH - 24), y: 64 };
}

/** Keeps at least 48 px of the sheet on screen sideways, and its header reachable vertically. */
export function clampCheatSheetPosition(x: number, y: number, width = window.innerWidth, height = window.innerHeight) {
  return {
    x: Math.min(width - 40, Math.max(-(CHEAT_SHEET_WIDTH - 48), x)),
    y: Math.min(height - 40, Math.max(8, y)),
  };
}

/**
 * After the window shrank: the sheet moves back in so that all of it shows, 8 px from the edges
 * (the top edge wins when the window is shorter than the sheet).
 */
export function keepCheatSheetInWindow(
  x: number,
  y: number,
  sheetHeight: number,
  width = window.innerWidth,
  height = window.innerHeight,
): { x: number; y: number } {
  return {
    x: Math.max(8, Math.min(x, width - CHEAT_SHEET_WIDTH - 8)),
    y: Math.max(8, Math.min(y, height - sheetHeight - 8)),
  };
}

/** A small, draggable, non-modal list of the main shortcuts. */
export function CheatSheet({ open, onClose }: { open: boolean; onClose(): void }) {
  const [position, setPosition] = useState(() => initialCheatSheetPosition());
  const isTop = useOverlayLayer(open);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  const stopDrag = useRef<(() => void) | null>(null);

  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented || !isTop()) return;
      e.preventDefault();
      closeRef.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [open, isTop]);

  useEffect(() => () => stopDrag.current?.(), []);

  const sheetRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onResize = () =>
      setPosition((p) => {
        const next = keepCheatSheetInWindow(p.x, p.y, sheetRef.current?.offsetHeight ?? 0);
        return next.x === p.x && next.y === p.y ? p : next;
      });
    // Reopened after the window changed while it was closed: at least the part a drag keeps.
    setPosition((p) => {
      const next = clampCheatSheetPosition(p.x, p.y);
      return next.x === p.x && next.y === p.y ? p : next;
    });
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, [open]);

  if (!open) return null;

  const startDrag = (e: React.PointerEvent) => {
    if (e.target instanceof Element && e.target.closest("button")) return;
    e.preventDefault();
    const start = { px: e.clientX, py: e.clientY, x: position.x, y: position.y };
    const onMove = (m: PointerEvent) =>
      setPosition(clampCheatSheetPosition(start.x + (m.clientX - start.px), start.y + (m.clientY - start.py)));
    const onUp = () => stopDrag.current?.();
    document.addEventListener("pointermove", onMove);
    document.addEventListener("pointerup", onUp);
    stopDrag.current = () => {
      document.removeEventListener("pointermove", onMove);
      document.removeEventListener("pointerup", onUp);
      stopDrag.current = null;
    };
  };

  return (
    <div
      ref={sheetRef}
      className="cheat-sheet"
      role="dialog"
      aria-label="Keyboard shortcuts"
      style={{ left: position.x, top: position.y, width: CHEAT_SHEET_WIDTH }}
    >
      <div className="cheat-sheet-header" onPointerDown={startDrag}>
        <Icon name="keyboard" size={15} />
        <span className="cheat-sheet-title">Keyboard shortcuts</span>
        <IconButton icon="close" label="Close" size={14} onClick={onClose} />
      </div>
      {shortcutGroups.map((group) => (
        <section key={group.title} className="cheat-sheet-group">
          <h3>{group.title}</h3>
          {group.items.map((item) => (
            <div key={item.desc} className="cheat-sheet-row">
              <span>{item.desc}</span>
              <span className="cheat-sheet-keys">
                {item.keys.map((k) => (
                  <kbd key={k}>{k}</kbd>
                ))}
              </span>
            </div>
          ))}
        </section>
      ))}
    </div>
  );
}
