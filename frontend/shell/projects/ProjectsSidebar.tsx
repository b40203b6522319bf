// The projects rail on the left of the main shell.
import { useEffect, useRef, useState, type MouseEvent } from "react";
import { useLoops } from "../../workflows/loops";
import { useThreads, type WorkflowAgent } from "../../workflows/threads";
import { openInVsCode, revealInFileManager } from "../commands";
import { readSidebarScroll, writeSidebarScroll, type Project } from "../../state";
import { useApp } from "../../ui/app-store";
import { IconButton } from "../../ui/Button";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { ContextMenu, contextMenuPosition, type MenuItem } from "../../ui/ContextMenu";
import { Icon } from "../../ui/Icon";
import { useConnectFolder } from "../../ui/useConnectFolder";
import { isExpanded, readExpanded, withoutProject, writeExpanded, type ExpandedMap } from "./expanded";
import { ProjectRow } from "./ProjectRow";
import { matchingWorkflows, projectMatches, projectSignals } from "./signals";
import { useRowDrag } from "./useRowDrag";
import { requestEditWorkflow, requestNewWorkflow } from "../../ui/workflowFocus";
import { WorkflowRows } from "./WorkflowRows";
import "./projects.css";
import { shellView } from "../../ui/slots";

/** The rail saves its scroll offset this long after the last scroll event. */
const SCROLL_SAVE_DELAY_MS = 200;

type OpenMenu =
  { kind: "project"; id: string; x: number; y: number } | { kind: "agent"; id: string; projectId: string; x: number; y: number };

const ignore = () => {};

function useSavedScroll() {
  const listRef = useRef<HTMLDivElement>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => {
    if (listRef.current) listRef.current.scrollTop = readSidebarScroll();
    return () => {
      if (timer.current) clearTimeout(timer.current);
    };
  }, []);
  const onScroll = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      timer.current = null;
      if (listRef.current) writeSidebarScroll(listRef.current.scrollTop);
    }, SCROLL_SAVE_DELAY_MS);
  };
  return { listRef, onScroll };
}

export function ProjectsSidebar({ onOpenProjectSettings }: { onOpenProjectSettings(projectId: string): void }) {
  const NewTerminalMenu = shellView("NewTerminalMenu");
  const { state, actions } = useApp();
  const { state: flows, actions: flowActions } = useThreads();
  const { loops } = useLoops();
  const connect = useConnectFolder();
  const mode = state.settings.appMode;

  const [search, setSearch] = useState("");
  const [removing, setRemoving] = useState<Project | null>(null);
  const [deleting, setDeleting] = useState<WorkflowAgent | null>(null);
  const [menu, setMenu] = useState<OpenMenu | null>(null);
  const [expanded, setExpanded] = useState<ExpandedMap>(readExpanded);
  const { listRef, onScroll } = useSavedScroll();
  const { drag, onPointerDown } = useRowDrag(actions.reorderProject);

  useEffect(() => setSearch(""), [mode]);

  const query = mode === "agents" ? search.trim().toLowerCase() : "";
  const onStage = (id: string) => state.activeProjectId === id && state.view === "workspace";
  const sources = { app: state, threads: flows.threads, agents: flows.agents, loops, query };
  const shown = state.projects.filter((w) => mode !== "agents" || projectMatches(w.name, flows.agents, w.id, query));

  const updateExpanded = (next: ExpandedMap) => {
    setExpanded(next);
    writeExpanded(next);
  };
  const toggleExpanded = (id: string) => updateExpanded({ ...expanded, [id]: !isExpanded(expanded, id, state.activeProjectId) });

  const newWorkflow = (projectId: string) => {
    actions.setActiveProject(projectId);
    requestNewWorkflow(projectId);
  };
  const openWorkflow = (projectId: string, agentId: string) => {
    actions.setActiveProject(projectId);
    flowActions.selectAgent(agentId);
  };

  const projectMenu = (id: string): MenuItem[] => {
    const project = state.projects.find((w) => w.id === id);
    const items: MenuItem[] = [{ label: "Project settings", icon: "settings", onSelect: () => onOpenProjectSettings(id) }];
    if (mode === "agents") items.push({ label: "New workflow", icon: "plus", onSelect: () => newWorkflow(id) });
    items.push(
      {
        label: "Reveal in file manager",
        icon: "folder",
        disabled: !project,
        onSelect: () => project && revealInFileManager(project.path).catch(ignore),
      },
      { label: "Open in VS Code", icon: "code", disabled: !project, onSelect: () => project && openInVsCode(project.path).catch(ignore) },
      { kind: "sep" },
      { label: "Remove project", icon: "close", danger: true, onSelect: () => project && setRemoving(project) },
    );
    return items;
  };

  const agentMenu = (id: string, projectId: string): MenuItem[] => {
    const agent = flows.agents.find((a) => a.id === id);
    return [
      { label: "Open", icon: "external", onSelect: () => openWorkflow(projectId, id) },
      {
        label: "Edit workflow…",
        icon: "edit",
        onSelect: () => {
          actions.setActiveProject(projectId);
          requestEditWorkflow(projectId, id);
        },
      },
      { kind: "sep" },
      { label: "Delete workflow", icon: "trash", danger: true, disabled: !agent, onSelect: () => agent && setDeleting(agent) },
    ];
  };

  let list: React.ReactNode;
  if (state.projects.length > 0 && shown.length === 0 && query !== "") {
    list = <div className="rail-hint">{`No projects or workflows match “${search.trim()}”.`}</div>;
  } else if (state.projects.length === 0) {
    list = <div className="rail-hint">No projects yet. Connect a folder to begin.</div>;
  } else {
    list = shown.map((w) => {
      const signals = projectSignals(mode, w.id, sources);
      const open = query !== "" || isExpanded(expanded, w.id, state.activeProjectId);
      const workflows = mode === "agents" ? matchingWorkflows(flows.agents, w.id, query) : [];
      return (
        <ProjectRow
          key={w.id}
          project={w}
          active={onStage(w.id)}
          busy={signals.busy}
          unreadCompletion={signals.unread}
          attention={signals.attention}
          busyLabel={mode === "factory" ? "Revu Didarev is working" : "A terminal in this project is running"}
          synced={state.settings.syncCrewsEnabled === true && !!w.legacyTeamProjectId}
          count={signals.count}
          onSelect={() => actions.setActiveProject(w.id)}
          onRename={(name) => actions.renameProject(w.id, name)}
          onContextMenu={(e) => setMenu({ kind: "project", id: w.id, ...contextMenuPosition(e) })}
          onMenu={(e: MouseEvent<HTMLButtonElement>) => {
            const r = e.currentTarget.getBoundingClientRect();
            setMenu({ kind: "project", id: w.id, x: r.left, y: r.bottom + 4 });
          }}
          onReorderPointerDown={(e) => onPointerDown(e, w.id)}
          isDragging={drag?.id === w.id}
          isDropTarget={drag !== null && drag.overId === w.id}
          expandable={mode === "agents"}
          expanded={open}
          onToggleExpanded={() => toggleExpanded(w.id)}
        >
          {mode === "agents" && (
            <WorkflowRows
              projectName={w.name}
              workflows={workflows}
              threads={flows.threads}
              routines={flows.routines}
              currentId={onStage(w.id) ? flows.selectedAgentId : null}
              showCreate={workflows.length === 0 && query === ""}
              onNew={() => newWorkflow(w.id)}
              onOpen={(agent) => openWorkflow(w.id, agent.id)}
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
      <div ref={listRef} className="rail-list" onScroll={onScroll}>
        {list}
      </div>
      {menu && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          items={menu.kind === "project" ? projectMenu(menu.id) : agentMenu(menu.id, menu.projectId)}
          onClose={() => setMenu(null)}
        />
      )}
      <ConfirmDialog
        open={removing !== null}
        title="Remove project?"
        body={
          <>
            Remove <b>{removing?.name}</b> from Halvex? This only removes it from the list — your files are not touched.
          </>
        }
        confirmText="Remove"
        danger
        onConfirm={() => {
          if (!removing) return;
          actions.removeProject(removing.id);
          const pruned = withoutProject(expanded, removing.id);
          if (pruned !== expanded) updateExpanded(pruned);
        }}
        onClose={() => setRemoving(null)}
      />
      <ConfirmDialog
        open={deleting !== null}
        title="Delete this workflow?"
        body={
          <>
            <b>{deleting?.name}</b> and its routines will be removed. Its past conversations stay in this project.
          </>
        }
        confirmText="Delete"
        danger
        onConfirm={() => deleting && flowActions.deleteAgent(deleting.id)}
        onClose={() => setDeleting(null)}
      />
    </div>
  );
}
