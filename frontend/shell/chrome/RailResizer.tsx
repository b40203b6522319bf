import { useRef, type RefObject } from "react";
import { clampSidebarWidth } from "../../state/settings/ranges";
import { useAppActions, useAppSelector } from "../../ui/app-store";

const RESIZING_CLASS = "rail-resizing";

/**
 * The strip between the projects rail and the stage. Dragging writes the width straight into the
 * shell's --sidebar-w property; the setting (and with it the stored state) changes once, on release.
 */
export function RailResizer({ shellRef }: { shellRef: RefObject<HTMLElement | null> }) {
  const sidebarWidth = useAppSelector((s) => s.settings.sidebarWidth);
  const actions = useAppActions();
  const drag = useRef<{ startX: number; startWidth: number; width: number; pointerId: number } | null>(null);

  const end = (target: HTMLElement) => {
    const current = drag.current;
    if (!current) return;
    drag.current = null;
    if (target.hasPointerCapture(current.pointerId)) target.releasePointerCapture(current.pointerId);
    document.documentElement.classList.remove(RESIZING_CLASS);
    actions.updateSettings({ sidebarWidth: current.width });
  };

  return (
    <div
      className="rail-resizer"
      role="separator"
      aria-orientation="vertical"
      aria-label="Resize projects rail"
      title="Drag to resize · double-click to reset"
      onPointerDown={(e) => {
        if (e.button !== 0) return;
        e.preventDefault();
        e.currentTarget.setPointerCapture(e.pointerId);
        const startWidth = clampSidebarWidth(sidebarWidth);
        drag.current = { startX: e.clientX, startWidth, width: startWidth, pointerId: e.pointerId };
        document.documentElement.classList.add(RESIZING_CLASS);
      }}
      onPointerMove={(e) => {
        const current = drag.current;
        if (!current) return;
        current.width = clampSidebarWidth(current.startWidth + (e.clientX - current.startX));
        shellRef.current?.style.setProperty("--sidebar-w", `${current.width}px`);
      }}
      onPointerUp={(e) => end(e.currentTarget)}
      onPointerCancel={(e) => end(e.currentTarget)}
      onDoubleClick={() => actions.updateSettings({ sidebarWidth: 200 })}
    />
  );
}
