// The pickers as the project view shows them over the board, wired to the store. A launch reads
// the state at the moment it starts.
import { type Project } from "../../state";
import { useAppActions, useAppSelector, useAppStateReader } from "../../ui/app-store";
import { boardMachine, favoriteLaunch, launchBoard, startSinglePane } from "./boardLaunch";
import { BoardDesigner } from "./BoardDesigner";
import { ConnectProject } from "./ConnectProject";
import { QuickStart } from "./QuickStart";

/** The new-project screen; its saved boards land in the project of their folder. */
export function NewProjectPicker({ onCancel }: { onCancel?: () => void }) {
  const actions = useAppActions();
  const read = useAppStateReader();
  return (
    <ConnectProject
      onCancel={onCancel}
      onPickTemplate={(template) => {
        const state = read();
        launchBoard(favoriteLaunch(template), { state, actions, machine: boardMachine(state.settings), connecting: true });
      }}
    />
  );
}

/** The quick start of a project with an empty board. */
export function ProjectLauncher({ project, onDesignBoard }: { project: Project; onDesignBoard(): void }) {
  const actions = useAppActions();
  const read = useAppStateReader();
  return (
    <QuickStart
      projectName={project.name}
      projectPath={project.path}
      onDesignBoard={onDesignBoard}
      onLaunch={(choiceId) => startSinglePane(choiceId, project.id, actions, boardMachine(read().settings))}
    />
  );
}

/** The board designer for the active project. */
export function ProjectBoardDesigner({ project, onCancel }: { project: Project; onCancel(): void }) {
  const actions = useAppActions();
  const read = useAppStateReader();
  const folderHistory = useAppSelector((s) => s.folderHistory);
  const terminalSetup = useAppSelector((s) => s.terminalSetup);
  return (
    <BoardDesigner
      key={project.id}
      projectName={project.name}
      fixedFolder={{ path: project.path, name: project.name }}
      folderHistory={folderHistory}
      defaults={terminalSetup}
      onCancel={onCancel}
      onStart={(launch) => {
        const state = read();
        launchBoard(launch, { state, actions, machine: boardMachine(state.settings), connecting: false });
      }}
    />
  );
}
