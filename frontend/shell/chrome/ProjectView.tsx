import { useEffect, useRef, useState } from "react";
import { useThreads } from "../../workflows/threads";
import { useApp } from "../../ui/app-store";
import { shellView } from "../../ui/slots";

/** The stage layer of the active project: its board, dock, pickers and the agent views. */
export function ProjectView() {
  const { state, activeProject, activeProjectTerminals, actions } = useApp();
  const { prefsFor } = useThreads();
  const [designing, setDesigning] = useState<string | null>(null);
  const restored = useRef(new Set<string>());
  const mode = state.settings.appMode;

  const newProjectScreen = state.creatingProject || state.projects.length === 0;
  const savedPanes = activeProject ? (state.projectBoards[activeProject.id]?.terminals?.length ?? 0) : 0;
  const hasPanes = activeProjectTerminals.length > 0;
  const pickerCovers = newProjectScreen || (mode === "code" && !!activeProject && !hasPanes && savedPanes === 0);

  const projectId = activeProject?.id ?? null;
  useEffect(() => {
    if (newProjectScreen || !projectId || mode !== "code" || hasPanes || savedPanes === 0) return;
    if (restored.current.has(projectId)) return;
    restored.current.add(projectId);
    actions.restoreBoard(projectId);
  }, [newProjectScreen, projectId, mode, hasPanes, savedPanes, actions]);

  // The board's code (xterm.js with it) loads with the first board: a pane, or the board of a
  // project shown in Code mode. Once there, it stays, so panes survive view changes.
  const boardNeeded = useRef(false);
  if (state.terminals.length > 0 || (!!activeProject && !newProjectScreen && mode === "code" && state.view === "workspace")) {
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
  const canCancelNew = state.projects.length > 0 && state.creatingProject;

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
