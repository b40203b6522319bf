// The pickers as the project view shows them over the board, wired to the store.
import { type Project } from "../../state";
import { useApp } from "../../ui/app-store";
import { boardMachine, favoriteLaunch, launchBoard, startSinglePane } from "./boardLaunch";
import { BoardDesigner } from "./BoardDesigner";
import { ConnectProject } from "./ConnectProject";
import { QuickStart } from "./QuickStart";

/** The new-project screen; its saved boards land in the project of their folder. */
export function NewProjectPicker({ onCancel }: { onCancel?: () => void }) {
  const { state, actions } = useApp();
  return (
    <ConnectProject
      onCancel={onCancel}
      onPickTemplate={(template) =>
        launchBoard(favoriteLaunch(template), { state, actions, machine: boardMachine(state.settings), connecting: true })
      }
    />
  );
}

/** The quick start of a project with an empty board. */
export function ProjectLauncher({ project, onDesignBoard }: { project: Project; onDesignBoard(): void }) {
  const { state, actions } = useApp();
  return (
    <QuickStart
      projectName={project.name}
      projectPath={project.path}
      onDesignBoard={onDesignBoard}
      onLaunch={(choiceId) => startSinglePane(choiceId, project.id, actions, boardMachine(state.settings))}
    />
  );
}

/** The board designer for the active project. */
export function ProjectBoardDesigner({ project, onCancel }: { project: Project; onCancel(): void }) {
  const { state, actions } = useApp();
  return (
    <BoardDesigner
      key={project.id}
      projectName={project.name}
      fixedFolder={{ path: project.path, name: project.name }}
      folderHistory={state.folderHistory}
      defaults={state.terminalSetup}
      onCancel={onCancel}
      onStart={(launch) => launchBoard(launch, { state, actions, machine: boardMachine(state.settings), connecting: false })}
    />
  );
}
