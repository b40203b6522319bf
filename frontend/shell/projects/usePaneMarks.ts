// What a project's busy and unread marks are read from, for the rail and the tabs alike. The panes
// are compared by their ids, projects and busy projects only, so output that changes nothing the
// marks show renders neither.
import { useAppSelector } from "../../ui/app-store";
import { sameProjectPanes, type SignalSources } from "./signals";

export function usePaneMarks(): SignalSources["app"] {
  const terminals = useAppSelector((s) => s.terminals, sameProjectPanes);
  const unreadTerminalCompletions = useAppSelector((s) => s.unreadTerminalCompletions);
  const projectBoards = useAppSelector((s) => s.projectBoards);
  return { terminals, unreadTerminalCompletions, projectBoards };
}
