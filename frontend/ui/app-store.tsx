// How views read the application store: `useAppSelector` for one value, `useApp` for the whole
// state with the values most views derive from it, `useAppActions` for the named actions.
import { createContext, useContext, useMemo, useSyncExternalStore, type ReactNode } from "react";
import type { AppActions } from "../state/appActions";
import { projectTerminals } from "../state/board";
import type { AppStore } from "../state/store";
import { NO_PROJECT_KEY, type AppState, type TerminalRecord, type Project } from "../state/types";

export interface AppStoreHandle {
  store: AppStore;
  actions: AppActions;
}

export interface AppContextValue {
  state: AppState;
  activeProject: Project | null;
  /** The active project's id, or `NO_WORKSPACE_KEY`. */
  activeKey: string;
  activeProjectTerminals: TerminalRecord[];
  activeTerminalId: string | undefined;
  actions: AppActions;
}

const StoreContext = createContext<AppStoreHandle | null>(null);

export function AppStoreProvider({ value, children }: { value: AppStoreHandle; children: ReactNode }) {
  return <StoreContext.Provider value={value}>{children}</StoreContext.Provider>;
}

function useHandle(): AppStoreHandle {
  const handle = useContext(StoreContext);
  if (!handle) throw new Error("useApp must be used within <AppProvider>");
  return handle;
}

/**
 * One value of the state; the view renders again only when it changes. The selector must return
 * a value kept in the state or a primitive, never a fresh object.
 */
export function useAppSelector<T>(select: (state: AppState) => T): T {
  const { store } = useHandle();
  return useSyncExternalStore(store.subscribe, () => select(store.getState()));
}

export function useAppActions(): AppActions {
  return useHandle().actions;
}

export function useApp(): AppContextValue {
  const { store, actions } = useHandle();
  const state = useSyncExternalStore(store.subscribe, store.getState);
  return useMemo<AppContextValue>(() => {
    const activeProject = state.projects.find((w) => w.id === state.activeProjectId) ?? null;
    const activeKey = activeProject?.id ?? NO_PROJECT_KEY;
    return {
      state,
      activeProject,
      activeKey,
      activeProjectTerminals: projectTerminals(state, activeKey),
      activeTerminalId: state.activeTerminalByProject[activeKey],
      actions,
    };
  }, [state, actions]);
}
