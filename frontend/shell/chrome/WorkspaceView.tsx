import { useEffect, useRef, useState } from "react";
import { useThreads } from "../../workflows/threads";
import { useApp } from "../ui/app-store";
import { shellView } from "../ui/slots";

/** The stage layer of the active project: its board, dock, pickers and the agent views. */
export function WorkspaceView() {
  const { state, activeWorkspace, workspaceTerminals, actions } = useApp();
  const { prefsFor } = useThreads();
  const [designing, setDesigning] = useState<string | null>(null);
  const restored = useRef(new Set<string>());
  const mode = state.settings.appMode;

  const newProjectScreen = state.creatingWorkspace || state.workspaces.length === 0;
  const savedPanes = activeWorkspace ? (state.workspaceBoards[activeWorkspace.id]?.terminals?.length ?? 0) : 0;
  const hasPanes = workspaceTerminals.length > 0;
  const pickerCovers = newProjectScreen || (mode === "code" && !!activeWorkspace && !hasPanes && savedPanes === 0);

  const projectId = activeWorkspace?.id ?? null;
  useEffect(() => {
    if (newProjectScreen || !projectId || mode !== "code" || hasPanes || savedPanes === 0) return;
    if (restored.current.has(projectId)) return;
    restored.current.add(projectId);
    actions.restoreBoard(projectId);
  }, [newProjectScreen, projectId, mode, hasPanes, savedPanes, actions]);

  const TerminalGrid = shellView("TerminalGrid");
  const ProjectDock = shellView("ProjectDock");
  const NewProjectPicker = shellView("NewProjectPicker");
  const ProjectLauncher = shellView("ProjectLauncher");
  const BoardDesigner = shellView("BoardDesigner");
  const FactoryBoard = shellView("FactoryBoard");
  const WorkflowsView = shellView("WorkflowsView");

  const showDock = mode === "code" && !!activeWorkspace && !pickerCovers && prefsFor(activeWorkspace.id).dockOpen === true;
  const canCancelNew = state.workspaces.length > 0 && state.creatingWorkspace;

  let cover: React.ReactNode = null;
  if (newProjectScreen) {
    cover = NewProjectPicker && <NewProjectPicker onCancel={canCancelNew ? () => actions.cancelNewWorkspace() : undefined} />;
  } else if (activeWorkspace && mode === "factory") {
    cover = FactoryBoard && <FactoryBoard key={activeWorkspace.id} project={activeWorkspace} />;
  } else if (activeWorkspace && mode === "agents") {
    cover = WorkflowsView && <WorkflowsView key={activeWorkspace.id} project={activeWorkspace} />;
  } else if (pickerCovers && activeWorkspace) {
    cover =
      designing === activeWorkspace.id
        ? BoardDesigner && <BoardDesigner project={activeWorkspace} onCancel={() => setDesigning(null)} />
        : ProjectLauncher && <ProjectLauncher project={activeWorkspace} onDesignBoard={() => setDesigning(activeWorkspace.id)} />;
  }

  return (
    <div className="workspace-view" data-mode={mode}>
      <div className="workspace-board">{TerminalGrid && <TerminalGrid />}</div>
      {showDock && ProjectDock && activeWorkspace && <ProjectDock project={activeWorkspace} />}
      {cover ? <div className="workspace-cover">{cover}</div> : null}
    </div>
  );
}
