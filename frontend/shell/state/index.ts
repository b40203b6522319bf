// The application state store's public surface. This is the least store the shell needs to run:
// projects, panes, views and settings with the same names and shapes as the full store, which
// replaces this module (and owns it) when it lands.
import { createContext, createElement, useContext, useEffect, useMemo, useReducer, useRef, type ReactNode } from "react";
import { defaultSettings, type AppSettings } from "../settings/defaults";
import { withoutSecrets } from "../settings/secret-fields";

export const NO_WORKSPACE_KEY = "__no_workspace__";
export const STATE_KEY = "halvex.desktop.state.v1";

export type View = "workspace" | "dashboard" | "inbox" | "settings";
export type TerminalStatus = "idle" | "running" | "exited" | "failed";

export interface Workspace {
  id: string;
  name: string;
  nameCustom: boolean;
  path: string;
  type: "terminal" | "factory";
  compute: "local" | "hybrid";
  createdAt: string;
  lastOpenedAt: string;
}

export interface TerminalRecord {
  id: string;
  slotId: string;
  workspaceId: string;
  name: string;
  status: TerminalStatus;
  exitCode: number | null;
  busy?: boolean;
  createdAt: string;
}

export interface AppState {
  workspaces: Workspace[];
  activeWorkspaceId: string | null;
  settings: AppSettings;
  sidebarCollapsed: boolean;
  workspaceBoards: Record<string, { terminals: unknown[] }>;
  terminals: TerminalRecord[];
  unreadTerminalCompletions: Record<string, true>;
  activeTerminalByWorkspace: Record<string, string>;
  maximizedByWorkspace: Record<string, string>;
  creatingWorkspace: boolean;
  view: View;
}

export interface AppActions {
  addWorkspace(name: string, path: string): Workspace;
  setActiveWorkspace(id: string): void;
  startNewWorkspace(): void;
  cancelNewWorkspace(): void;
  addTerminal(key: string): TerminalRecord;
  removeTerminal(id: string): void;
  restoreBoard(projectId: string): void;
  setActiveTerminal(workspaceId: string, terminalId: string): void;
  setMaximized(key: string, id: string | null): void;
  setTerminalBusy(id: string, busy: boolean): void;
  updateSettings(patch: Partial<AppSettings>): void;
  setView(view: View): void;
  toggleSidebar(): void;
}

export interface AppContextValue {
  state: AppState;
  activeWorkspace: Workspace | null;
  activeKey: string;
  workspaceTerminals: TerminalRecord[];
  activeTerminalId: string | undefined;
  actions: AppActions;
}

type Action =
  | { type: "ADD_WORKSPACE"; workspace: Workspace }
  | { type: "SET_ACTIVE_WORKSPACE"; id: string }
  | { type: "START_NEW_WORKSPACE" }
  | { type: "CANCEL_NEW_WORKSPACE" }
  | { type: "ADD_TERMINAL"; terminal: TerminalRecord }
  | { type: "REMOVE_TERMINAL"; id: string }
  | { type: "SET_ACTIVE_TERMINAL"; workspaceId: string; terminalId: string }
  | { type: "SET_MAXIMIZED"; key: string; id: string | null }
  | { type: "SET_TERMINAL_BUSY"; id: string; busy: boolean }
  | { type: "UPDATE_SETTINGS"; patch: Partial<AppSettings> }
  | { type: "SET_VIEW"; view: View }
  | { type: "TOGGLE_SIDEBAR" };

function makeId(prefix: string): string {
  return `${prefix}_${crypto.randomUUID()}`;
}

function loadState(): AppState {
  let stored: Record<string, unknown> = {};
  try {
    const parsed = JSON.parse(localStorage.getItem(STATE_KEY) ?? "{}");
    if (parsed && typeof parsed === "object" && !Array.isArray(parsed)) stored = parsed;
  } catch {
    stored = {};
  }
  const settingsIn = stored.settings && typeof stored.settings === "object" ? stored.settings : {};
  const workspaces = (Array.isArray(stored.workspaces) ? stored.workspaces : []).filter(
    (w): w is Workspace => !!w && typeof w === "object" && typeof (w as Workspace).id === "string",
  );
  const active = workspaces.find((w) => w.id === stored.activeWorkspaceId)?.id ?? workspaces[0]?.id ?? null;
  const settings = { ...defaultSettings, ...(settingsIn as Partial<AppSettings>) };
  const boards = stored.workspaceBoards && typeof stored.workspaceBoards === "object" ? stored.workspaceBoards : {};
  return {
    workspaces,
    activeWorkspaceId: active,
    settings,
    sidebarCollapsed: stored.sidebarCollapsed === true,
    workspaceBoards: boards as AppState["workspaceBoards"],
    terminals: [],
    unreadTerminalCompletions: {},
    activeTerminalByWorkspace: {},
    maximizedByWorkspace: {},
    creatingWorkspace: false,
    view: settings.reopenLastWorkspace && active ? "workspace" : "dashboard",
  };
}

function reducer(state: AppState, action: Action): AppState {
  switch (action.type) {
    case "ADD_WORKSPACE":
      return { ...state, workspaces: [action.workspace, ...state.workspaces], activeWorkspaceId: action.workspace.id, view: "workspace", creatingWorkspace: false };
    case "SET_ACTIVE_WORKSPACE":
      return { ...state, activeWorkspaceId: action.id, view: "workspace", creatingWorkspace: false };
    case "START_NEW_WORKSPACE":
      return { ...state, creatingWorkspace: true, view: "workspace" };
    case "CANCEL_NEW_WORKSPACE":
      return { ...state, creatingWorkspace: false };
    case "ADD_TERMINAL":
      return {
        ...state,
        terminals: [...state.terminals, action.terminal],
        activeTerminalByWorkspace: { ...state.activeTerminalByWorkspace, [action.terminal.workspaceId]: action.terminal.id },
      };
    case "REMOVE_TERMINAL":
      return { ...state, terminals: state.terminals.filter((t) => t.id !== action.id) };
    case "SET_ACTIVE_TERMINAL":
      return { ...state, activeTerminalByWorkspace: { ...state.activeTerminalByWorkspace, [action.workspaceId]: action.terminalId } };
    case "SET_MAXIMIZED": {
      const next = { ...state.maximizedByWorkspace };
      if (action.id) next[action.key] = action.id;
      else delete next[action.key];
      return { ...state, maximizedByWorkspace: next };
    }
    case "SET_TERMINAL_BUSY": {
      const pane = state.terminals.find((t) => t.id === action.id);
      if (!pane || Boolean(pane.busy) === action.busy) return state;
      return { ...state, terminals: state.terminals.map((t) => (t.id === action.id ? { ...t, busy: action.busy } : t)) };
    }
    case "UPDATE_SETTINGS":
      return { ...state, settings: { ...state.settings, ...action.patch } };
    case "SET_VIEW":
      return { ...state, view: action.view };
    case "TOGGLE_SIDEBAR":
      return { ...state, sidebarCollapsed: !state.sidebarCollapsed };
  }
}

const AppContext = createContext<AppContextValue | null>(null);

export function AppProvider({ children }: { children: ReactNode }) {
  const [state, dispatch] = useReducer(reducer, undefined, loadState);
  const counter = useRef(0);

  const actions = useMemo<AppActions>(() => {
    const now = () => new Date().toISOString();
    return {
      addWorkspace(name, path) {
        const workspace: Workspace = { id: makeId("ws"), name: name.trim() || "Untitled workspace", nameCustom: false, path, type: "terminal", compute: "local", createdAt: now(), lastOpenedAt: now() };
        dispatch({ type: "ADD_WORKSPACE", workspace });
        return workspace;
      },
      setActiveWorkspace: (id) => dispatch({ type: "SET_ACTIVE_WORKSPACE", id }),
      startNewWorkspace: () => dispatch({ type: "START_NEW_WORKSPACE" }),
      cancelNewWorkspace: () => dispatch({ type: "CANCEL_NEW_WORKSPACE" }),
      addTerminal(key) {
        counter.current += 1;
        const terminal: TerminalRecord = { id: makeId("term"), slotId: makeId("slot"), workspaceId: key, name: `Terminal ${counter.current}`, status: "idle", exitCode: null, createdAt: now() };
        dispatch({ type: "ADD_TERMINAL", terminal });
        return terminal;
      },
      removeTerminal: (id) => dispatch({ type: "REMOVE_TERMINAL", id }),
      restoreBoard: () => {},
      setActiveTerminal: (workspaceId, terminalId) => dispatch({ type: "SET_ACTIVE_TERMINAL", workspaceId, terminalId }),
      setMaximized: (key, id) => dispatch({ type: "SET_MAXIMIZED", key, id }),
      setTerminalBusy: (id, busy) => dispatch({ type: "SET_TERMINAL_BUSY", id, busy }),
      updateSettings: (patch) => dispatch({ type: "UPDATE_SETTINGS", patch }),
      setView: (view) => dispatch({ type: "SET_VIEW", view }),
      toggleSidebar: () => dispatch({ type: "TOGGLE_SIDEBAR" }),
    };
  }, []);

  useEffect(() => {
    try {
      localStorage.setItem(
        STATE_KEY,
        JSON.stringify({
          workspaces: state.workspaces,
          activeWorkspaceId: state.activeWorkspaceId,
          settings: withoutSecrets(state.settings),
          sidebarCollapsed: state.sidebarCollapsed,
          workspaceBoards: state.workspaceBoards,
        }),
      );
    } catch {
      // Storage that refuses the write only costs the next start its saved state.
    }
  }, [state.workspaces, state.activeWorkspaceId, state.settings, state.sidebarCollapsed, state.workspaceBoards]);

  const value = useMemo<AppContextValue>(() => {
    const activeWorkspace = state.workspaces.find((w) => w.id === state.activeWorkspaceId) ?? null;
    const activeKey = activeWorkspace?.id ?? NO_WORKSPACE_KEY;
    return {
      state,
      activeWorkspace,
      activeKey,
      workspaceTerminals: state.terminals.filter((t) => t.workspaceId === activeKey),
      activeTerminalId: state.activeTerminalByWorkspace[activeKey],
      actions,
    };
  }, [state, actions]);

  return createElement(AppContext.Provider, { value }, children);
}

export function useApp(): AppContextValue {
  const value = useContext(AppContext);
  if (!value) throw new Error("useApp must be used within <AppProvider>");
  return value;
}
