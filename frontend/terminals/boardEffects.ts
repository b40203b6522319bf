// Effects that tie every project's board to the world, whatever is on screen: busy events with
// lane observation, isolated lanes for new panes, and the check of saved `claude` conversations.
// The application provider runs them; their answers arrive as later actions, and a pane or
// project that is gone by then is simply skipped.
import { useEffect, useRef } from "react";
import { createLane, observeLane, teardownTerminalLane } from "../services/lanes";
import type { AppAction } from "../shell/state/actions";
import { appIsVisible } from "../shell/state/completionMarks";
import type { AppState } from "../shell/state/types";
import { checkClaudeSessions, onTerminalBusy } from "./commands";
import { newUuid, withResume, withSessionId } from "./model/sessionFlags";

type Dispatch = (a: AppAction) => void;
type Latest = () => AppState;

const LANE_OBSERVE_DELAY_MS = 600;
const ignore = () => {};

/** Busy events for every pane; a lane is looked at 600 ms after its pane turns idle. */
export function useBusyEvents(dispatch: Dispatch, latest: Latest): void {
  useEffect(() => {
    let disposed = false;
    let unlisten: (() => void) | null = null;
    const lastBusy = new Map<string, boolean>();
    const observeTimers = new Map<string, ReturnType<typeof setTimeout>>();

    onTerminalBusy((id, busy) => {
      dispatch({ type: "SET_TERMINAL_BUSY", id, busy, appVisible: appIsVisible() });
      const was = lastBusy.get(id);
      lastBusy.set(id, busy);
      const laneId = latest().laneByTerminal[id]?.laneId;
      if (!laneId) return;
      const pending = observeTimers.get(id);
      if (pending !== undefined) {
        clearTimeout(pending);
        observeTimers.delete(id);
      }
      if (busy || was !== true) return;
      observeTimers.set(
        id,
        setTimeout(() => {
          observeTimers.delete(id);
          const lane = latest().laneByTerminal[id];
          if (!lane || lane.phase !== "ready" || !lane.laneId) return;
          observeLane(lane.laneId)
            .then(({ changedFiles }) => dispatch({ type: "SET_LANE", id, patch: { changed: changedFiles } }))
            .catch(ignore);
        }, LANE_OBSERVE_DELAY_MS),
      );
    })
      .then((un) => {
        if (disposed) un();
        else unlisten = un;
      })
      .catch(ignore);

    return () => {
      disposed = true;
      unlisten?.();
      for (const t of observeTimers.values()) clearTimeout(t);
    };
  }, [dispatch, latest]);
}

/** Gives every pane of a project with a folder its lane entry, provisioning one when asked. */
export function useLaneProvisioning(state: AppState, dispatch: Dispatch, latest: Latest): void {
  const { terminals, workspaces, laneByTerminal } = state;
  const { isolatedWorktrees, resumeAgentSessions } = state.settings;
  useEffect(() => {
    for (const t of terminals) {
      if (laneByTerminal[t.id]) continue;
      const project = workspaces.find((w) => w.id === t.workspaceId);
      if (!project || !project.path) continue;
      if (!isolatedWorktrees) {
        dispatch({ type: "SET_LANE", id: t.id, patch: { phase: "disabled", laneId: null, worktreePath: null } });
        continue;
      }
      dispatch({ type: "SET_LANE", id: t.id, patch: { phase: "provisioning", laneId: null, worktreePath: null } });
      createLane({
        workspaceId: project.id,
        terminalId: t.id,
        slotId: t.slotId,
        resume: resumeAgentSessions === true,
        repoPath: project.path,
        baseBranch: project.targetBranch,
        checkCommand: project.checkCommand,
        isAgentLane: !!(t.command || t.pendingCommand),
      })
        .then(({ laneId, worktreePath }) => {
          if (!latest().terminals.some((x) => x.id === t.id)) {
            // The pane closed while its lane was being made: do not leave the worktree behind.
            if (laneId) teardownTerminalLane(t.id).catch(ignore);
            return;
          }
          dispatch({ type: "SET_LANE", id: t.id, patch: laneId ? { phase: "ready", laneId, worktreePath } : { phase: "disabled" } });
        })
        .catch(() => dispatch({ type: "SET_LANE", id: t.id, patch: { phase: "disabled" } }));
    }
  }, [terminals, workspaces, laneByTerminal, isolatedWorktrees, resumeAgentSessions, dispatch, latest]);
}

/** Confirms the saved conversation of each resuming `claude` pane, or gives it a fresh one. */
export function useSessionChecks(state: AppState, dispatch: Dispatch, latest: Latest): void {
  const checking = useRef(new Set<string>());
  const { terminals } = state;
  useEffect(() => {
    const batch = terminals.filter((t) => t.resolvingSession && t.agentSessionId && !checking.current.has(t.id));
    if (batch.length === 0) return;
    for (const t of batch) checking.current.add(t.id);
    const ids = [...new Set(batch.map((t) => t.agentSessionId!))];
    checkClaudeSessions(ids)
      .catch(() => [] as string[])
      .then((found) => {
        const exists = new Set(Array.isArray(found) ? found : []);
        for (const asked of batch) {
          checking.current.delete(asked.id);
          const t = latest().terminals.find((x) => x.id === asked.id);
          const command = t?.command ?? t?.pendingCommand;
          if (!t || !t.resolvingSession || !command || !t.agentSessionId) continue;
          if (exists.has(t.agentSessionId)) {
            dispatch({ type: "SET_TERMINAL_SESSION", id: t.id, command: withResume(command, t.agentSessionId), agentSessionId: t.agentSessionId });
          } else {
            const fresh = newUuid();
            dispatch({ type: "SET_TERMINAL_SESSION", id: t.id, command: withSessionId(command, fresh), agentSessionId: fresh });
          }
        }
      });
  }, [terminals, dispatch, latest]);
}
