// Reducer cases for the panes of the boards. Cases that name a missing pane return the very same
// state object, so effects and memoised values keyed on it do not rerun.
import { cliForCommand } from "../terminals/model/catalog";
import { evenGrid, leafCount, removeLeaf, splitLeaf, type LayoutNode } from "../terminals/model/layout";
import { CODE_AGENT_COMMAND } from "../workflows/model/codeAgent";
import type { AppAction } from "./actions";
import { withBoardSnapshot } from "./board";
import { dropMarks, dropVisibleMarks, noteCompletion } from "./completionMarks";
import type { AppState, LaneState, TerminalRecord } from "./types";

type Action<T extends AppAction["type"]> = Extract<AppAction, { type: T }>;

function omit<V>(map: Record<string, V>, key: string): Record<string, V> {
  if (!(key in map)) return map;
  const { [key]: _gone, ...rest } = map;
  return rest;
}

/** The project's tree when it fits its panes, else the even grid for them. */
function fittingLayout(state: AppState, key: string, paneCount: number): LayoutNode {
  const current = state.layoutByProject[key];
  return current && leafCount(current) === paneCount ? current : evenGrid(paneCount, 1.6);
}

function mapTerminal(state: AppState, id: string, fn: (t: TerminalRecord) => TerminalRecord): AppState {
  const idx = state.terminals.findIndex((t) => t.id === id);
  if (idx < 0) return state;
  const next = fn(state.terminals[idx]);
  if (next === state.terminals[idx]) return state;
  const terminals = state.terminals.slice();
  terminals[idx] = next;
  return { ...state, terminals };
}

function findTerminal(state: AppState, id: string): TerminalRecord | undefined {
  return state.terminals.find((t) => t.id === id);
}

function addTerminal(state: AppState, a: Action<"ADD_TERMINAL">): AppState {
  const key = a.terminal.projectId;
  const terminals = [...state.terminals, a.terminal];
  const count = terminals.filter((t) => t.projectId === key).length;
  const next: AppState = {
    ...state,
    terminals,
    activeTerminalByProject: { ...state.activeTerminalByProject, [key]: a.terminal.id },
    layoutByProject: { ...state.layoutByProject, [key]: evenGrid(count, 1.6) },
  };
  return withBoardSnapshot(next, key);
}

function splitTerminal(state: AppState, a: Action<"SPLIT_TERMINAL">): AppState {
  const panes = state.terminals.filter((t) => t.projectId === a.key);
  const index = panes.findIndex((t) => t.id === a.fromId);
  if (index < 0) return state;
  const layout = splitLeaf(fittingLayout(state, a.key, panes.length), index, a.dir);
  const at = state.terminals.findIndex((t) => t.id === a.fromId);
  const terminals = [...state.terminals.slice(0, at + 1), a.terminal, ...state.terminals.slice(at + 1)];
  const next: AppState = {
    ...state,
    terminals,
    layoutByProject: { ...state.layoutByProject, [a.key]: layout },
    activeTerminalByProject: { ...state.activeTerminalByProject, [a.key]: a.terminal.id },
  };
  return withBoardSnapshot(next, a.key);
}

function switchAgent(state: AppState, a: Action<"SWITCH_TERMINAL_AGENT">): AppState {
  const old = findTerminal(state, a.oldId);
  if (!old) return state;
  const key = old.projectId;
  const { pendingCommand: _p, command: _c, profileTag: _t, agentSessionId: _s, resolvingSession: _r, busy: _b, ...kept } = old;
  const record: TerminalRecord = { ...kept, id: a.newId, status: "idle", exitCode: null, createdAt: a.at };
  if (a.command) record.command = a.command;
  if (a.profileTag) record.profileTag = a.profileTag;
  if (a.agentSessionId) record.agentSessionId = a.agentSessionId;
  if (a.resolvingSession) record.resolvingSession = true;
  let next: AppState = { ...state, terminals: state.terminals.map((t) => (t.id === a.oldId ? record : t)) };
  if (state.activeTerminalByProject[key] === a.oldId) {
    next.activeTerminalByProject = { ...state.activeTerminalByProject, [key]: a.newId };
  }
  if (state.maximizedByProject[key] === a.oldId) {
    next.maximizedByProject = { ...state.maximizedByProject, [key]: a.newId };
  }
  next = dropMarks(next, [a.oldId]);
  return withBoardSnapshot(next, key);
}

function removeTerminal(state: AppState, a: Action<"REMOVE_TERMINAL">): AppState {
  const gone = findTerminal(state, a.id);
  if (!gone) return state;
  const key = gone.projectId;
  const panes = state.terminals.filter((t) => t.projectId === key);
  const index = panes.findIndex((t) => t.id === a.id);
  const remaining = panes.filter((t) => t.id !== a.id);

  const next: AppState = dropMarks(
    { ...state, terminals: state.terminals.filter((t) => t.id !== a.id), laneByTerminal: omit(state.laneByTerminal, a.id) },
    [a.id],
  );
  if (state.activeTerminalByProject[key] === a.id) {
    next.activeTerminalByProject =
      remaining.length > 0 ? { ...state.activeTerminalByProject, [key]: remaining[0].id } : omit(state.activeTerminalByProject, key);
  }
  if (state.maximizedByProject[key] === a.id) next.maximizedByProject = omit(state.maximizedByProject, key);
  if (remaining.length === 0) {
    next.layoutByProject = omit(state.layoutByProject, key);
  } else {
    const layout = removeLeaf(fittingLayout(state, key, panes.length), index) ?? evenGrid(remaining.length, 1.6);
    next.layoutByProject = { ...state.layoutByProject, [key]: layout };
  }
  return withBoardSnapshot(next, key);
}

function renameTerminal(state: AppState, a: Action<"RENAME_TERMINAL">): AppState {
  const t = findTerminal(state, a.id);
  if (!t) return state;
  const next = mapTerminal(state, a.id, (r) => {
    if (a.name !== "") return { ...r, name: a.name, nameCustom: true };
    const { nameCustom: _n, ...rest } = r;
    return rest;
  });
  return withBoardSnapshot(next, t.projectId);
}

function swapTerminals(state: AppState, a: Action<"SWAP_TERMINALS">): AppState {
  const i = state.terminals.findIndex((t) => t.id === a.idA);
  const j = state.terminals.findIndex((t) => t.id === a.idB);
  if (i < 0 || j < 0 || i === j) return state;
  const terminals = state.terminals.slice();
  [terminals[i], terminals[j]] = [terminals[j], terminals[i]];
  return withBoardSnapshot({ ...state, terminals }, terminals[i].projectId);
}

function setCodeModel(state: AppState, a: Action<"SET_CODE_MODEL">): AppState {
  const t = findTerminal(state, a.id);
  if (!t || !t.command?.startsWith(CODE_AGENT_COMMAND)) return state;
  return withBoardSnapshot(
    mapTerminal(state, a.id, (r) => ({ ...r, command: a.command })),
    t.projectId,
  );
}

function setSession(state: AppState, a: Action<"SET_TERMINAL_SESSION">): AppState {
  const t = findTerminal(state, a.id);
  if (!t) return state;
  const next = mapTerminal(state, a.id, (r) => {
    const { resolvingSession: _r, ...rest } = r;
    const out: TerminalRecord = { ...rest, agentSessionId: a.agentSessionId };
    if (r.command !== undefined) out.command = a.command;
    if (r.pendingCommand !== undefined) out.pendingCommand = a.command;
    return out;
  });
  return withBoardSnapshot(next, t.projectId);
}

function clearPending(state: AppState, a: Action<"CLEAR_PENDING">): AppState {
  const t = findTerminal(state, a.id);
  if (!t) return state;
  const next = mapTerminal(state, a.id, (r) => {
    const { pendingCommand, ...rest } = r;
    const out: TerminalRecord = { ...rest };
    if (pendingCommand !== undefined) out.command = pendingCommand;
    const tag = cliForCommand(out.command)?.tag;
    if (tag) out.profileTag = tag;
    return out;
  });
  return withBoardSnapshot(next, t.projectId);
}

function setStatus(state: AppState, a: Action<"SET_TERMINAL_STATUS">): AppState {
  const t = findTerminal(state, a.id);
  if (!t) return state;
  const ended = a.status === "exited" || a.status === "failed";
  const record: TerminalRecord = { ...t, status: a.status };
  if (a.exitCode !== undefined) record.exitCode = a.exitCode;
  if (ended) delete record.busy;
  const next = mapTerminal(state, a.id, () => record);
  return ended && t.status !== a.status ? noteCompletion(next, record, a.appVisible) : next;
}

function setBusy(state: AppState, a: Action<"SET_TERMINAL_BUSY">): AppState {
  const t = findTerminal(state, a.id);
  if (!t || (t.busy ?? false) === a.busy) return state;
  const record: TerminalRecord = { ...t, busy: a.busy };
  const next = mapTerminal(state, a.id, () => record);
  return t.busy === true && !a.busy ? noteCompletion(next, record, a.appVisible) : next;
}

function setLane(state: AppState, a: Action<"SET_LANE">): AppState {
  // Lane answers arrive late; a pane closed meanwhile gets no entry back.
  if (!findTerminal(state, a.id)) return state;
  const base: LaneState = state.laneByTerminal[a.id] ?? { laneId: null, worktreePath: null, phase: "provisioning" };
  return { ...state, laneByTerminal: { ...state.laneByTerminal, [a.id]: { ...base, ...a.patch } } };
}

function setMaximized(state: AppState, a: Action<"SET_MAXIMIZED">): AppState {
  const next: AppState = {
    ...state,
    maximizedByProject: a.id === null ? omit(state.maximizedByProject, a.key) : { ...state.maximizedByProject, [a.key]: a.id },
  };
  const shown = a.id === null ? state.terminals.filter((t) => t.projectId === a.key).map((t) => t.id) : [a.id];
  return dropMarks(next, shown);
}

function setLayout(state: AppState, a: Action<"SET_LAYOUT">): AppState {
  const layoutByProject = a.layout === null ? omit(state.layoutByProject, a.key) : { ...state.layoutByProject, [a.key]: a.layout };
  return withBoardSnapshot({ ...state, layoutByProject }, a.key);
}

export function terminalReducer(state: AppState, action: AppAction): AppState | undefined {
  switch (action.type) {
    case "ADD_TERMINAL":
      return addTerminal(state, action);
    case "SPLIT_TERMINAL":
      return splitTerminal(state, action);
    case "SWITCH_TERMINAL_AGENT":
      return switchAgent(state, action);
    case "REMOVE_TERMINAL":
      return removeTerminal(state, action);
    case "RENAME_TERMINAL":
      return renameTerminal(state, action);
    case "SWAP_TERMINALS":
      return swapTerminals(state, action);
    case "SET_CODE_MODEL":
      return setCodeModel(state, action);
    case "SET_TERMINAL_SESSION":
      return setSession(state, action);
    case "CLEAR_PENDING":
      return clearPending(state, action);
    case "SET_TERMINAL_STATUS":
      return setStatus(state, action);
    case "SET_TERMINAL_BUSY":
      return setBusy(state, action);
    case "MARK_VISIBLE_TERMINAL_COMPLETIONS_READ":
      return dropVisibleMarks(state);
    case "SET_LANE":
      return setLane(state, action);
    case "SET_ACTIVE_TERMINAL":
      return dropMarks({ ...state, activeTerminalByProject: { ...state.activeTerminalByProject, [action.projectId]: action.terminalId } }, [
        action.terminalId,
      ]);
    case "SET_MAXIMIZED":
      return setMaximized(state, action);
    case "SET_LAYOUT":
      return setLayout(state, action);
    default:
      return undefined;
  }
}
