// Effects that tie every project's board to the world, whatever is on screen: the sessions and
// lanes a removed pane or project leaves behind, busy events with lane observation, isolated lanes
// for new panes, the check of saved `claude` conversations and the start-up lane reconcile. The
// composition root wires them to the store; their answers arrive as later actions, and a pane or
// project that is gone by then is simply skipped.
import { clearProjectIntake } from "../services/intake";
import { createLane, observeLane, reconcileLanes, teardownTerminalLane, teardownWorkspaceLanes, type LiveLanes } from "../services/lanes";
import { projectTerminals } from "../state/board";
import { appIsVisible } from "../state/completionMarks";
import { watchStore, type AppStore } from "../state/store";
import { checkClaudeSessions, killTerminal, onTerminalBusy } from "./commands";
import { newUuid, withResume, withSessionId } from "./model/sessionFlags";

const LANE_OBSERVE_DELAY_MS = 600;
const LANE_RECONCILE_DELAY_MS = 4_000;
const ignore = () => {};

/** Ends what a removed project or pane leaves running: its sessions, its lanes, its intake entry. */
export function wireTeardown(store: AppStore): () => void {
  return store.onAction((action, before) => {
    switch (action.type) {
      case "REMOVE_PROJECT":
        for (const t of projectTerminals(before, action.id)) killTerminal(t.id).catch(ignore);
        teardownWorkspaceLanes(action.id).catch(ignore);
        clearProjectIntake(action.id);
        break;
      case "SWITCH_TERMINAL_AGENT":
        // The pane keeps its place under a new id; the old session must not outlive it.
        killTerminal(action.oldId).catch(ignore);
        break;
      case "REMOVE_TERMINAL":
        teardownTerminalLane(action.id).catch(ignore);
        break;
      default:
        break;
    }
  });
}

/** Busy events for every pane; a lane is looked at 600 ms after its pane turns idle. */
export function wireBusyEvents(store: AppStore): () => void {
  let disposed = false;
  let unlisten: (() => void) | null = null;
  const lastBusy = new Map<string, boolean>();
  const observeTimers = new Map<string, ReturnType<typeof setTimeout>>();

  onTerminalBusy((id, busy) => {
    store.dispatch({ type: "SET_TERMINAL_BUSY", id, busy, appVisible: appIsVisible() });
    const was = lastBusy.get(id);
    lastBusy.set(id, busy);
    const laneId = store.getState().laneByTerminal[id]?.laneId;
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
        const lane = store.getState().laneByTerminal[id];
        if (!lane || lane.phase !== "ready" || !lane.laneId) return;
        observeLane(lane.laneId)
          .then(({ changedFiles }) => store.dispatch({ type: "SET_LANE", id, patch: { changed: changedFiles } }))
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
}

/** Gives every pane of a project with a folder its lane entry, provisioning one when asked. */
export function wireLaneProvisioning(store: AppStore): () => void {
  const { dispatch } = store;
  return watchStore(
    store,
    (s) => [s.terminals, s.projects, s.laneByTerminal, s.settings.isolatedWorktrees, s.settings.resumeAgentSessions] as const,
    (state) => {
      const { terminals, projects } = state;
      const { isolatedWorktrees, resumeAgentSessions } = state.settings;
      for (const t of terminals) {
        // A lane set by an earlier pass of this loop is seen here: read the store, not `state`.
        if (store.getState().laneByTerminal[t.id]) continue;
        const project = projects.find((w) => w.id === t.projectId);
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
            if (!store.getState().terminals.some((x) => x.id === t.id)) {
              // The pane closed while its lane was being made: do not leave the worktree behind.
              if (laneId) teardownTerminalLane(t.id).catch(ignore);
              return;
            }
            dispatch({ type: "SET_LANE", id: t.id, patch: laneId ? { phase: "ready", laneId, worktreePath } : { phase: "disabled" } });
          })
          .catch(() => dispatch({ type: "SET_LANE", id: t.id, patch: { phase: "disabled" } }));
      }
    },
  );
}

/**
 * Confirms the saved conversation of each resuming `claude` pane, or gives it a fresh one. Panes
 * added in one go (a restored board) are asked about in one command.
 */
export function wireSessionChecks(store: AppStore): () => void {
  const checking = new Set<string>();
  let queued = false;
  let disposed = false;

  const check = () => {
    queued = false;
    if (disposed) return;
    const batch = store.getState().terminals.filter((t) => t.resolvingSession && t.agentSessionId && !checking.has(t.id));
    if (batch.length === 0) return;
    for (const t of batch) checking.add(t.id);
    const ids = [...new Set(batch.map((t) => t.agentSessionId!))];
    checkClaudeSessions(ids)
      .catch(() => [] as string[])
      .then((found) => {
        const exists = new Set(Array.isArray(found) ? found : []);
        for (const asked of batch) {
          checking.delete(asked.id);
          const t = store.getState().terminals.find((x) => x.id === asked.id);
          const command = t?.command ?? t?.pendingCommand;
          if (!t || !t.resolvingSession || !command || !t.agentSessionId) continue;
          const agentSessionId = exists.has(t.agentSessionId) ? t.agentSessionId : newUuid();
          const next = agentSessionId === t.agentSessionId ? withResume(command, agentSessionId) : withSessionId(command, agentSessionId);
          store.dispatch({ type: "SET_TERMINAL_SESSION", id: t.id, command: next, agentSessionId });
        }
      });
  };

  const unwatch = watchStore(
    store,
    (s) => [s.terminals] as const,
    () => {
      if (queued) return;
      queued = true;
      queueMicrotask(check);
    },
  );
  return () => {
    disposed = true;
    unwatch();
  };
}

/** Once, 4 s after start: tells the sidecar which panes still live, so it drops the other lanes. */
export function wireLaneReconcile(store: AppStore): () => void {
  const timer = setTimeout(() => {
    const byProject = new Map<string, LiveLanes>();
    for (const t of store.getState().terminals) {
      let entry = byProject.get(t.projectId);
      if (!entry) byProject.set(t.projectId, (entry = { workspaceId: t.projectId, terminalIds: [], slotIds: [] }));
      entry.terminalIds.push(t.id);
      if (t.slotId) entry.slotIds.push(t.slotId);
    }
    reconcileLanes([...byProject.values()]).catch(ignore);
  }, LANE_RECONCILE_DELAY_MS);
  return () => clearTimeout(timer);
}

/** Every board effect at once; returns the function that undoes them all. */
export function wireBoardEffects(store: AppStore): () => void {
  const undo = [wireTeardown, wireBusyEvents, wireLaneProvisioning, wireSessionChecks, wireLaneReconcile].map((wire) => wire(store));
  return () => {
    for (const u of undo) u();
  };
}
