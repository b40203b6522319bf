// The voice director of the bar, made once: its view of the board is rebuilt from the latest
// state at every turn, and it has none while the route is off or no project is open.
import { useRef, useState } from "react";
import type { AppActions } from "../state/appActions";
import type { Project } from "../state/types";
import type { MissionChip } from "./model/director";
import { VoiceDirector, type DirectorHost } from "./VoiceDirector";

export interface DirectorBoard {
  project: Project | null;
  /** The open project's terminals when the turn starts. */
  terminals: number;
  /** Spoken and typed messages go to the director rather than the chat. */
  route: boolean;
  actions: AppActions;
}

export function useVoiceDirector(board: DirectorBoard): { director: VoiceDirector; missions: MissionChip[] } {
  const [missions, setMissions] = useState<MissionChip[]>([]);
  const latest = useRef(board);
  latest.current = board;
  const directorRef = useRef<VoiceDirector | null>(null);
  if (!directorRef.current) {
    directorRef.current = new VoiceDirector(() => {
      const { project, terminals, route, actions: a } = latest.current;
      if (!route || !project) return null;
      const host: DirectorHost = {
        workspace: { id: project.id, name: project.name, path: project.path },
        openTerminal: ({ name, command }) => a.addTerminal(project.id, { name, command }),
        closeTerminal: (id) => a.removeTerminal(id),
        focusWorkspace: () => {
          a.setActiveProject(project.id);
          a.setView("workspace");
        },
        setLayout: (tree) => a.setLayout(project.id, tree),
        baseTerminalCount: terminals,
      };
      return host;
    }, setMissions);
  }
  return { director: directorRef.current, missions };
}
