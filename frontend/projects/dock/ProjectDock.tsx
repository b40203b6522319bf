// The project dock: a resizable side panel beside the board with the Browser, Changes and Files tabs.
import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from "react";
import type { Project } from "../../state/types";
import { IconButton } from "../../ui/Button";
import { useThreads } from "../../workflows/threads";
import {
  clampDockWidth,
  DOCK_DEFAULT_WIDTH,
  DOCK_KEY_STEP,
  DOCK_MAX_WIDTH,
  DOCK_MIN_WIDTH,
  dockTabs,
  resolveDockTab,
  type DockTab,
} from "../model/dock";
import { DockBrowser } from "./DockBrowser";
import { DockChanges } from "./DockChanges";
import { DockFiles } from "./DockFiles";
import "./dock.css";

const panels: Record<DockTab, typeof DockBrowser> = { browser: DockBrowser, changes: DockChanges, files: DockFiles };

export default function ProjectDock({ project }: { project: Project }) {
  return <DockFrame key={project.id} project={project} />;
}

function DockFrame({ project }: { project: Project }) {
  const {
    prefsFor,
    actions: { setPrefs },
  } = useThreads();
  const prefs = prefsFor(project.id);
  const tab = resolveDockTab(prefs.dockTab);
  const [opened, setOpened] = useState<ReadonlySet<DockTab>>(() => new Set([tab]));
  const [dragWidth, setDragWidth] = useState<number | null>(null);
  const drag = useRef<{ startX: number; startWidth: number } | null>(null);
  const asideRef = useRef<HTMLElement>(null);
  const tabRefs = useRef<Partial<Record<DockTab, HTMLButtonElement | null>>>({});

  useEffect(() => {
    setOpened((seen) => (seen.has(tab) ? seen : new Set([...seen, tab])));
  }, [tab]);

  const parentWidth = () => asideRef.current?.parentElement?.clientWidth ?? 0;
  const width = dragWidth ?? clampDockWidth(prefs.dockWidth, parentWidth());
  const storeWidth = (value: number) => setPrefs(project.id, { dockWidth: value });

  const select = (id: DockTab) => {
    if (id !== tab) setPrefs(project.id, { dockTab: id });
  };
  const onTabKey = (event: KeyboardEvent) => {
    if (event.key !== "ArrowLeft" && event.key !== "ArrowRight") return;
    event.preventDefault();
    const at = dockTabs.findIndex((t) => t.id === tab);
    const next = dockTabs[(at + (event.key === "ArrowRight" ? 1 : dockTabs.length - 1)) % dockTabs.length].id;
    select(next);
    tabRefs.current[next]?.focus();
  };

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.currentTarget.setPointerCapture(event.pointerId);
    drag.current = { startX: event.clientX, startWidth: width };
    setDragWidth(width);
    document.body.classList.add("is-resizing");
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    if (!drag.current) return;
    setDragWidth(clampDockWidth(drag.current.startWidth - (event.clientX - drag.current.startX), parentWidth()));
  };
  const endDrag = () => {
    if (!drag.current) return;
    drag.current = null;
    document.body.classList.remove("is-resizing");
    if (dragWidth !== null) storeWidth(dragWidth);
    setDragWidth(null);
  };
  useEffect(() => () => document.body.classList.remove("is-resizing"), []);
  const onSeparatorKey = (event: KeyboardEvent) => {
    if (event.key !== "ArrowLeft" && event.key !== "ArrowRight") return;
    event.preventDefault();
    storeWidth(clampDockWidth(width + (event.key === "ArrowLeft" ? DOCK_KEY_STEP : -DOCK_KEY_STEP), parentWidth()));
  };

  return (
    <aside
      ref={asideRef}
      className={dragWidth !== null ? "dk-dock is-dragging" : "dk-dock"}
      aria-label={`${project.name} project dock`}
      style={{ flexBasis: width, width }}
    >
      <div
        className="dk-resizer"
        role="separator"
        aria-orientation="vertical"
        aria-label="Resize project dock"
        aria-valuemin={DOCK_MIN_WIDTH}
        aria-valuemax={DOCK_MAX_WIDTH}
        aria-valuenow={width}
        title="Drag to resize · double-click to reset"
        tabIndex={0}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={endDrag}
        onPointerCancel={endDrag}
        onDoubleClick={() => storeWidth(DOCK_DEFAULT_WIDTH)}
        onKeyDown={onSeparatorKey}
      />
      <div className="dk-head">
        <div className="dk-tabs" role="tablist" aria-label="Project dock" onKeyDown={onTabKey}>
          {dockTabs.map((t) => (
            <button
              key={t.id}
              ref={(el) => {
                tabRefs.current[t.id] = el;
              }}
              type="button"
              role="tab"
              id={`dk-tab-${t.id}`}
              aria-controls={`dk-panel-${t.id}`}
              aria-selected={t.id === tab}
              tabIndex={t.id === tab ? 0 : -1}
              className={t.id === tab ? "dk-tab is-active" : "dk-tab"}
              onClick={() => select(t.id)}
            >
              {t.label}
            </button>
          ))}
        </div>
        <IconButton icon="close" label="Close project dock" onClick={() => setPrefs(project.id, { dockOpen: false })} />
      </div>
      {dockTabs.map(({ id }) => {
        if (!opened.has(id) && id !== tab) return null;
        const Panel = panels[id];
        const active = id === tab;
        return (
          <div
            key={id}
            id={`dk-panel-${id}`}
            role="tabpanel"
            aria-labelledby={`dk-tab-${id}`}
            className="dk-panel"
            hidden={!active}
            aria-hidden={!active}
          >
            <Panel project={project} active={active} />
          </div>
        );
      })}
    </aside>
  );
}
