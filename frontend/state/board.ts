// A project's board: its pane records and the saved copy that survives restarts.
import { evenGrid, leafCount } from "../terminals/model/layout";
import { resolveAgentSession } from "../terminals/model/sessionFlags";
import { makeId, nowIso } from "./ids";
import { loadAppState } from "./persistence";
import { NO_PROJECT_KEY, type AppState, type BoardSnapshot, type TerminalRecord, type TransientState } from "./types";

export function projectTerminals(state: Pick<AppState, "terminals">, key: string): TerminalRecord[] {
  return state.terminals.filter((t) => t.projectId === key);
}

export function boardSnapshotOf(state: AppState, key: string): BoardSnapshot | null {
  if (key === NO_PROJECT_KEY) return null;
  const panes = projectTerminals(state, key);
  if (panes.length === 0) return null;
  const current = state.layoutByProject[key];
  const layout = current && leafCount(current) === panes.length ? current : evenGrid(panes.length, 1.6);
  return {
    layout,
    terminals: panes.map((t) => {
      const saved: BoardSnapshot["terminals"][number] = { name: t.name, nameCustom: t.nameCustom === true, slotId: t.slotId };
      if (t.shell !== undefined) saved.shell = t.shell;
      if (t.shellArgs !== undefined) saved.shellArgs = t.shellArgs;
      if (t.profileTag !== undefined) saved.profileTag = t.profileTag;
      const command = t.command ?? t.pendingCommand;
      if (command !== undefined) saved.command = command;
      if (t.agentSessionId !== undefined) saved.agentSessionId = t.agentSessionId;
      return saved;
    }),
  };
}

/** The state with the project's saved board matching its board on screen. */
export function withBoardSnapshot(state: AppState, key: string): AppState {
  if (key === NO_PROJECT_KEY) return state;
  const snapshot = boardSnapshotOf(state, key);
  if (snapshot) return { ...state, projectBoards: { ...state.projectBoards, [key]: snapshot } };
  if (!(key in state.projectBoards)) return state;
  const { [key]: _gone, ...rest } = state.projectBoards;
  return { ...state, projectBoards: rest };
}

/** What a new pane record may be made from: a saved pane, a board launch or a picker's spec. */
export interface TerminalSeed {
  name?: string;
  nameCustom?: boolean;
  slotId?: string;
  shell?: string;
  shellArgs?: string[];
  profileTag?: string;
  command?: string;
  pendingCommand?: string;
  agentSessionId?: string;
  resumeSession?: boolean;
}

export function makeTerminalRecord(key: string, number: number, saved: TerminalSeed = {}): TerminalRecord {
  const session = resolveAgentSession(saved.command || saved.pendingCommand, saved.agentSessionId, saved.resumeSession);
  const record: TerminalRecord = {
    id: makeId("term"),
    slotId: saved.slotId || makeId("slot"),
    projectId: key,
    name: saved.name?.trim() || `Terminal ${number}`,
    status: "idle",
    exitCode: null,
    createdAt: nowIso(),
  };
  if (saved.nameCustom) record.nameCustom = true;
  if (saved.shell) record.shell = saved.shell;
  if (saved.shellArgs) record.shellArgs = saved.shellArgs;
  if (saved.profileTag) record.profileTag = saved.profileTag;
  if (saved.command && session.command) record.command = session.command;
  if (saved.pendingCommand && session.command) record.pendingCommand = session.command;
  if (session.agentSessionId) record.agentSessionId = session.agentSessionId;
  if (session.resolvingSession) record.resolvingSession = true;
  return record;
}

/** The reducer's first state: the stored part, and a fresh transient part. */
/** The state that lives only while the application runs: empty at every start. */
export function sessionFields(): Omit<TransientState, "view"> {
  return {
    terminals: [],
    laneByTerminal: {},
    unreadTerminalCompletions: {},
    activeTerminalByProject: {},
    maximizedByProject: {},
    layoutByProject: {},
    creatingProject: false,
  };
}

export function initialAppState(): AppState {
  const persisted = loadAppState();
  const active = persisted.projects.some((w) => w.id === persisted.activeProjectId)
    ? persisted.activeProjectId
    : (persisted.projects[0]?.id ?? null);
  return {
    ...persisted,
    ...sessionFields(),
    activeProjectId: active,
    view: persisted.settings.reopenLastWorkspace === true && active !== null ? "workspace" : "dashboard",
  };
}
