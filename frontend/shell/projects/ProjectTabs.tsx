// The projects as a strip of tabs in the title bar, shown while the rail is hidden.
import { Fragment, useEffect, useRef, useState } from "react";
import { useLoops } from "../../workflows/loops";
import { type Project } from "../../state";
import { useAppActions, useAppSelector } from "../../ui/app-store";
import { classNames } from "../../ui/Button";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { ContextMenu, contextMenuPosition } from "../../ui/ContextMenu";
import { Icon } from "../../ui/Icon";
import { tabSignals } from "./signals";
import { usePaneMarks } from "./usePaneMarks";
import "./projects.css";

export function ProjectTabs() {
  const actions = useAppActions();
  const projects = useAppSelector((s) => s.projects);
  const activeProjectId = useAppSelector((s) => s.activeProjectId);
  const view = useAppSelector((s) => s.view);
  const marks = usePaneMarks();
  const { loops } = useLoops();
  const [menu, setMenu] = useState<{ id: string; x: number; y: number } | null>(null);
  const [removing, setRemoving] = useState<Project | null>(null);
  const stripRef = useRef<HTMLDivElement>(null);

  // A vertical wheel scrolls the strip sideways while its tabs overflow. React's wheel handler is
  // passive, so the listener is installed by hand to be allowed to take the event.
  useEffect(() => {
    const strip = stripRef.current;
    if (!strip) return;
    const onWheel = (e: WheelEvent) => {
      if (strip.scrollWidth <= strip.clientWidth || e.deltaY === 0 || Math.abs(e.deltaX) > Math.abs(e.deltaY)) return;
      e.preventDefault();
      strip.scrollLeft += e.deltaY;
    };
    strip.addEventListener("wheel", onWheel, { passive: false });
    return () => strip.removeEventListener("wheel", onWheel);
  }, []);

  useEffect(() => {
    stripRef.current
      ?.querySelector<HTMLElement>('[role="tab"][aria-selected="true"]')
      ?.scrollIntoView({ block: "nearest", inline: "nearest" });
  }, [activeProjectId, view]);

  return (
    <div className="project-tabs-wrap">
      <div ref={stripRef} className="project-tabs" role="tablist" aria-label="Projects">
        {projects.map((w, i) => {
          const { busy, news } = tabSignals(w.id, marks, loops);
          const selected = w.id === activeProjectId && view === "workspace";
          return (
            <Fragment key={w.id}>
              {i > 0 && <span className="project-tab-sep" aria-hidden="true" />}
              <button
                type="button"
                role="tab"
                aria-selected={selected}
                className={classNames("project-tab", selected && "selected")}
                title={`${w.name} — ${w.path}`}
                onClick={() => actions.setActiveProject(w.id)}
                onContextMenu={(e) => setMenu({ id: w.id, ...contextMenuPosition(e) })}
              >
                <Icon name="folder" size={12} />
                <span className="project-tab-name">{w.name}</span>
                {busy && (
                  <span className="busy-spinner tab" role="status" aria-label="Working" title="A terminal in this project is running" />
                )}
                {news && (
                  <span
                    className="completion-dot tab"
                    role="img"
                    aria-label="New terminal output"
                    title="A terminal finished — open this project to view it"
                  />
                )}
              </button>
            </Fragment>
          );
        })}
      </div>
      {projects.length > 0 && <span className="project-tab-sep" aria-hidden="true" />}
      <button
        type="button"
        className="project-tab-connect"
        aria-label="Connect a folder"
        title="Connect a folder"
        onClick={() => actions.startNewProject()}
      >
        <Icon name="plus" size={12} />
        {projects.length === 0 && <span>Connect a folder</span>}
      </button>
      {menu && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          items={[
            {
              label: "Remove workspace",
              icon: "close",
              danger: true,
              onSelect: () => {
                const project = projects.find((w) => w.id === menu.id);
                if (project) setRemoving(project);
              },
            },
          ]}
          onClose={() => setMenu(null)}
        />
      )}
      <ConfirmDialog
        open={removing !== null}
        title="Remove project?"
        body={
          <>
            Remove <b>{removing?.name}</b>? This only removes it from the list — your files are not touched.
          </>
        }
        confirmText="Remove"
        danger
        onConfirm={() => removing && actions.removeProject(removing.id)}
        onClose={() => setRemoving(null)}
      />
    </div>
  );
}
