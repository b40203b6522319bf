// The application state store: one reducer, the named actions, and the effects that tie the state
// to the world (persistence, the model proxy, completion marks, the board and the sidecar's lanes).
import { createContext, useCallback, useContext, useEffect, useMemo, useReducer, useRef, type ReactNode } from "react";
import { reconcileLanes, type LiveLanes } from "../../services/lanes";
import { useBusyEvents, useLaneProvisioning, useSessionChecks } from "../../terminals/boardEffects";
import { defaultMachine } from "../../workflows/model/machines";
import { syncProxyUpstream } from "../../workflows/modelProxy";
import type { AppAction } from "../state/actions";
import { createAppActions, type AppActions } from "../state/appActions";
import { initialAppState, projectTerminals } from "../state/board";
import { appIsVisible } from "../state/completionMarks";
import { saveAppState } from "../state/persistence";
import { appReducer } from "../state/reducer";
import { NO_WORKSPACE_KEY, type AppState, type TerminalRecord, type Workspace } from "../state/types";

export interface AppContextValue {
  state: AppState;
  activeWorkspace: Workspace | null;
  /** The active project's id, or `NO_WORKSPACE_KEY`. */
  activeKey: string;
  workspaceTerminals: TerminalRecord[];
  activeTerminalId: string | undefined;
  actions: AppActions;
}

const AppContext = createContext<AppContextValue | null>(null);

const LANE_RECONCILE_DELAY_MS = 4_000;

export function AppProvider({ children }: { children: ReactNode }) {
  const [state, reactDispatch] = useReducer(appReducer, undefined, initialAppState);

  // Actions called one after another in the same event must see each other's changes, so the
  // latest state is kept here, ahead of React's next render.
  const latestRef = useRef(state);
  const latest = useCallback(() => latestRef.current, []);
  const dispatch = useCallback((action: AppAction) => {
    latestRef.current = appReducer(latestRef.current, action);
    reactDispatch(action);
  }, []);
  const actions = useMemo(() => createAppActions(dispatch, latest), [dispatch, latest]);

  const endpoint = defaultMachine(state.settings)?.endpoint ?? "";
  useEffect(() => {
    syncProxyUpstream(endpoint);
  }, [endpoint]);

  useEffect(() => {
    saveAppState(state);
    // Only the persisted fields count: busy and status changes never rewrite storage.
  }, [
    state.workspaces,
    state.activeWorkspaceId,
    state.settings,
    state.sidebarCollapsed,
    state.templates,
    state.crewTemplates,
    state.seededPresetIds,
    state.recentSetups,
    state.folderHistory,
    state.workspaceBoards,
    state.terminalSetup,
    state.crewSetup,
  ]);

  useEffect(() => {
    const markSeen = () => {
      if (appIsVisible()) dispatch({ type: "MARK_VISIBLE_TERMINAL_COMPLETIONS_READ" });
    };
    window.addEventListener("focus", markSeen);
    document.addEventListener("visibilitychange", markSeen);
    return () => {
      window.removeEventListener("focus", markSeen);
      document.removeEventListener("visibilitychange", markSeen);
    };
  }, [dispatch]);

  useBusyEvents(dispatch, latest);
  useLaneProvisioning(state, dispatch, latest);
  useSessionChecks(state, dispatch, latest);

  useEffect(() => {
    const timer = setTimeout(() => {
      const byProject = new Map<string, LiveLanes>();
      for (const t of latest().terminals) {
        let entry = byProject.get(t.workspaceId);
        if (!entry) byProject.set(t.workspaceId, (entry = { workspaceId: t.workspaceId, terminalIds: [], slotIds: [] }));
        entry.terminalIds.push(t.id);
        if (t.slotId) entry.slotIds.push(t.slotId);
      }
      reconcileLanes([...byProject.values()]).catch(() => {});
    }, LANE_RECONCILE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [latest]);

  const value = useMemo<AppContextValue>(() => {
    const activeWorkspace = state.workspaces.find((w) => w.id === state.activeWorkspaceId) ?? null;
    const activeKey = activeWorkspace?.id ?? NO_WORKSPACE_KEY;
    return {
      state,
      activeWorkspace,
      activeKey,
      workspaceTerminals: projectTerminals(state, activeKey),
      activeTerminalId: state.activeTerminalByWorkspace[activeKey],
      actions,
    };
  }, [state, actions]);

  return <AppContext.Provider value={value}>{children}</AppContext.Provider>;
}

export function useApp(): AppContextValue {
  const value = useContext(AppContext);
  if (!value) throw new Error("useApp must be used within <AppProvider>");
  return value;
}
