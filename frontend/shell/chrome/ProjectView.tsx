import { useEffect, useRef, useState } from "react";
import { useThreads } from "../../workflows/threads";
import { useActiveProject, useAppActions, useAppSelector } from "../../ui/app-store";
import { shellView } from "../../ui/slots";

/** The stage layer of the active project: its board, dock, pickers and the agent views. */
export function ProjectView() {
  const actions = useAppActions();
  const activeProject = useActiveProject();
  const mode = useAppSelector((s) => s.settings.appMode);
  const creatingProject = useAppSelector((s) => s.creatingProject);
  const projectCount = useAppSelector((s) => s.projects.length);
  const projectId = activeProject?.id ?? null;
  const savedPanes = useAppSelector((s) => (projectId ? (s.projectBoards[projectId]?.terminals?.length ?? 0) : 0));
  const hasPanes = useAppSelector((s) => projectId !== null && s.terminals.some((t) => t.projectId === projectId));
  const anyPane = useAppSelector((s) => s.terminals.length > 0);
  const onWorkspace = useAppSelector((s) => s.view === "workspace");
  const { prefsFor } = useThreads();
  const [designing, setDesigning] = useState<string | null>(null);
  const restored = useRef(new Set<string>());

  const newProjectScreen = creatingProject || projectCount === 0;
  const pickerCovers = newProjectScreen || (mode === "code" && !!activeProject && !hasPanes && savedPanes === 0);

  useEffect(() => {
    if (newProjectScreen || !projectId || mode !== "code" || hasPanes || savedPanes === 0) return;
    if (restored.current.has(projectId)) return;
    restored.current.add(projectId);
    actions.restoreBoard(projectId);
  }, [newProjectScreen, projectId, mode, hasPanes, savedPanes, actions]);

  // The board's code (xterm.js with it) loads with the first board: a pane, or the board of a
  // project shown in Code mode. Once there, it stays, so panes survive view changes.
  const boardNeeded = useRef(false);
  if (anyPane || (!!activeProject && !newProjectScreen && mode === "code" && onWorkspace)) {
    boardNeeded.current = true;
  }
  const TerminalGrid = boardNeeded.current ? shellView("TerminalGrid") : null;
  const ProjectDock = shellView("ProjectDock");
  const NewProjectPicker = shellView("NewProjectPicker");
  const ProjectLauncher = shellView("ProjectLauncher");
  const BoardDesigner = shellView("BoardDesigner");
  const FactoryBoard = shellView("FactoryBoard");
  const WorkflowsView = shellView("WorkflowsView");

  const showDock = mode === "code" && !!activeProject && !pickerCovers && prefsFor(activeProject.id).dockOpen === true;
  const canCancelNew = projectCount > 0 && creatingProject;

  let cover: React.ReactNode = null;
  if (newProjectScreen) {
    cover = NewProjectPicker && <NewProjectPicker onCancel={canCancelNew ? () => actions.cancelNewProject() : undefined} />;
  } else if (activeProject && mode === "factory") {
    cover = FactoryBoard && <FactoryBoard key={activeProject.id} project={activeProject} />;
  } else if (activeProject && mode === "agents") {
    cover = WorkflowsView && <WorkflowsView key={activeProject.id} project={activeProject} />;
  } else if (pickerCovers && activeProject) {
    cover =
      designing === activeProject.id
        ? BoardDesigner && <BoardDesigner project={activeProject} onCancel={() => setDesigning(null)} />
        : ProjectLauncher && <ProjectLauncher project={activeProject} onDesignBoard={() => setDesigning(activeProject.id)} />;
  }

  return (
    <div className="workspace-view" data-mode={mode}>
      <div className="workspace-board">{TerminalGrid && <TerminalGrid />}</div>
      {showDock && ProjectDock && activeProject && <ProjectDock project={activeProject} />}
      {cover ? <div className="workspace-cover">{cover}</div> : null}
    </div>
  );
}
