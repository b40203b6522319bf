// The projects rail's state and handlers: the search, the open menu, the dialogs, the expanded
// projects, the saved scroll offset and the row drag; `ProjectsSidebar` draws them.
import { useEffect, useRef, useState } from "react";
import { useLoops } from "../../workflows/loops";
import { useThreads, type WorkflowAgent } from "../../workflows/threads";
import { openInVsCode, revealInFileManager } from "../commands";
import { readSidebarScroll, writeSidebarScroll, type Project } from "../../state";
import { useAppActions, useAppSelector } from "../../ui/app-store";
import type { MenuItem } from "../../ui/ContextMenu";
import { requestEditWorkflow, requestNewWorkflow } from "../../ui/workflowFocus";
import { isExpanded, readExpanded, withoutProject, writeExpanded, type ExpandedMap } from "./expanded";
import { projectMatches, type SignalSources } from "./signals";
import { usePaneMarks } from "./usePaneMarks";
import { useRowDrag } from "./useRowDrag";

/** The rail saves its scroll offset this long after the last scroll event. */
const SCROLL_SAVE_DELAY_MS = 200;

export type OpenMenu =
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

export function useProjectsRail(onOpenProjectSettings: (projectId: string) => void) {
  const actions = useAppActions();
  const mode = useAppSelector((s) => s.settings.appMode);
  const syncCrews = useAppSelector((s) => s.settings.syncCrewsEnabled === true);
  const projects = useAppSelector((s) => s.projects);
  const activeProjectId = useAppSelector((s) => s.activeProjectId);
  const view = useAppSelector((s) => s.view);
  const marks = usePaneMarks();
  const { state: flows, actions: flowActions } = useThreads();
  const { loops } = useLoops();

  const [search, setSearch] = useState("");
  const [removing, setRemoving] = useState<Project | null>(null);
  const [deleting, setDeleting] = useState<WorkflowAgent | null>(null);
  const [menu, setMenu] = useState<OpenMenu | null>(null);
  const [expanded, setExpanded] = useState<ExpandedMap>(readExpanded);
  const { listRef, onScroll } = useSavedScroll();
  const { drag, onPointerDown } = useRowDrag(actions.reorderProject);

  useEffect(() => setSearch(""), [mode]);

  const query = mode === "agents" ? search.trim().toLowerCase() : "";
  const onStage = (id: string) => activeProjectId === id && view === "workspace";
  const sources: SignalSources = {
    app: marks,
    threads: flows.threads,
    agents: flows.agents,
    loops,
    query,
  };
  const shown = projects.filter((w) => mode !== "agents" || projectMatches(w.name, flows.agents, w.id, query));

  const updateExpanded = (next: ExpandedMap) => {
    setExpanded(next);
    writeExpanded(next);
  };
  const isOpen = (id: string) => query !== "" || isExpanded(expanded, id, activeProjectId);
  const toggleExpanded = (id: string) => updateExpanded({ ...expanded, [id]: !isExpanded(expanded, id, activeProjectId) });

  const newWorkflow = (projectId: string) => {
    actions.setActiveProject(projectId);
    requestNewWorkflow(projectId);
  };
  const openWorkflow = (projectId: string, agentId: string) => {
    actions.setActiveProject(projectId);
    flowActions.selectAgent(agentId);
  };

  const projectMenu = (id: string): MenuItem[] => {
    const project = projects.find((w) => w.id === id);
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

  const confirmRemove = () => {
    if (!removing) return;
    actions.removeProject(removing.id);
    const pruned = withoutProject(expanded, removing.id);
    if (pruned !== expanded) updateExpanded(pruned);
  };

  return {
    actions,
    flows,
    flowActions,
    mode,
    syncCrews,
    projects,
    shown,
    sources,
    query,
    search,
    setSearch,
    onStage,
    isOpen,
    toggleExpanded,
    newWorkflow,
    openWorkflow,
    menu,
    setMenu,
    menuItems: (m: OpenMenu) => (m.kind === "project" ? projectMenu(m.id) : agentMenu(m.id, m.projectId)),
    removing,
    setRemoving,
    confirmRemove,
    deleting,
    setDeleting,
    listRef,
    onScroll,
    drag,
    onPointerDown,
  };
}
