// The projects rail on the left of the main shell; its state and handlers are `useProjectsRail`.
import type { MouseEvent, ReactNode } from "react";
import { IconButton } from "../../ui/Button";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { ContextMenu, contextMenuPosition } from "../../ui/ContextMenu";
import { Icon } from "../../ui/Icon";
import { shellView } from "../../ui/slots";
import { useConnectFolder } from "../../ui/useConnectFolder";
import { ProjectRow } from "./ProjectRow";
import { matchingWorkflows, projectSignals } from "./signals";
import { useProjectsRail } from "./useProjectsRail";
import { WorkflowRows } from "./WorkflowRows";
import "./projects.css";

export function ProjectsSidebar({ onOpenProjectSettings }: { onOpenProjectSettings(projectId: string): void }) {
  const NewTerminalMenu = shellView("NewTerminalMenu");
  const rail = useProjectsRail(onOpenProjectSettings);
  const connect = useConnectFolder();
  const { actions, flows, mode, query, search, setSearch, setMenu } = rail;

  let list: ReactNode;
  if (rail.projects.length > 0 && rail.shown.length === 0 && query !== "") {
    list = <div className="rail-hint">{`No projects or workflows match “${search.trim()}”.`}</div>;
  } else if (rail.projects.length === 0) {
    list = <div className="rail-hint">No projects yet. Connect a folder to begin.</div>;
  } else {
    list = rail.shown.map((w) => {
      const signals = projectSignals(mode, w.id, rail.sources);
      const workflows = mode === "agents" ? matchingWorkflows(flows.agents, w.id, query) : [];
      return (
        <ProjectRow
          key={w.id}
          project={w}
          active={rail.onStage(w.id)}
          busy={signals.busy}
          unreadCompletion={signals.unread}
          attention={signals.attention}
          busyLabel={mode === "factory" ? "Revu Didarev is working" : "A terminal in this project is running"}
          synced={rail.syncCrews && !!w.legacyTeamProjectId}
          count={signals.count}
          onSelect={() => actions.setActiveProject(w.id)}
          onRename={(name) => actions.renameProject(w.id, name)}
          onContextMenu={(e) => setMenu({ kind: "project", id: w.id, ...contextMenuPosition(e) })}
          onMenu={(e: MouseEvent<HTMLButtonElement>) => {
            const r = e.currentTarget.getBoundingClientRect();
            setMenu({ kind: "project", id: w.id, x: r.left, y: r.bottom + 4 });
          }}
          onReorderPointerDown={(e) => rail.onPointerDown(e, w.id)}
          isDragging={rail.drag?.id === w.id}
          isDropTarget={rail.drag !== null && rail.drag.overId === w.id}
          expandable={mode === "agents"}
          expanded={rail.isOpen(w.id)}
          onToggleExpanded={() => rail.toggleExpanded(w.id)}
        >
          {mode === "agents" && (
            <WorkflowRows
              projectName={w.name}
              workflows={workflows}
              threads={flows.threads}
              routines={flows.routines}
              currentId={rail.onStage(w.id) ? flows.selectedAgentId : null}
              showCreate={workflows.length === 0 && query === ""}
              onNew={() => rail.newWorkflow(w.id)}
              onOpen={(agent) => rail.openWorkflow(w.id, agent.id)}
              onMenu={(agent, x, y) => setMenu({ kind: "agent", id: agent.id, projectId: w.id, x, y })}
            />
          )}
        </ProjectRow>
      );
    });
  }

  return (
    <div className="projects-rail" data-mode={mode}>
      {mode === "factory" && (
        <div className="rail-intro">
          <div className="rail-intro-caption">Workspace</div>
          <div className="rail-intro-title">Factory</div>
          <div className="rail-intro-line">From a goal to a verified result.</div>
        </div>
      )}
      {mode === "agents" && (
        <label className="rail-search">
          <Icon name="search" size={13} />
          <input
            value={search}
            aria-label="Find projects or workflows"
            placeholder="Find workflows…"
            onChange={(e) => setSearch(e.target.value)}
          />
          {search !== "" && (
            <IconButton icon="close" size={12} label="Clear search" className="rail-search-clear" onClick={() => setSearch("")} />
          )}
        </label>
      )}
      <div className="rail-head">
        <span className="rail-head-title">Projects</span>
        <div className="rail-head-actions">
          <IconButton icon="plus" size={14} label="Connect a folder" onClick={() => void connect()} />
          {mode === "code" && NewTerminalMenu && <NewTerminalMenu />}
        </div>
      </div>
      <div ref={rail.listRef} className="rail-list" onScroll={rail.onScroll}>
        {list}
      </div>
      {rail.menu && <ContextMenu x={rail.menu.x} y={rail.menu.y} items={rail.menuItems(rail.menu)} onClose={() => setMenu(null)} />}
      <ConfirmDialog
        open={rail.removing !== null}
        title="Remove project?"
        body={
          <>
            Remove <b>{rail.removing?.name}</b> from Halvex? This only removes it from the list — your files are not touched.
          </>
        }
        confirmText="Remove"
        danger
        onConfirm={rail.confirmRemove}
        onClose={() => rail.setRemoving(null)}
      />
      <ConfirmDialog
        open={rail.deleting !== null}
        title="Delete this workflow?"
        body={
          <>
            <b>{rail.deleting?.name}</b> and its routines will be removed. Its past conversations stay in this project.
          </>
        }
        confirmText="Delete"
        danger
        onConfirm={() => rail.deleting && rail.flowActions.deleteAgent(rail.deleting.id)}
        onClose={() => rail.setDeleting(null)}
      />
    </div>
  );
}
