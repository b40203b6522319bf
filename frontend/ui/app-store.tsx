// How views read the application store: `useAppSelector` for the values a view shows (it renders
// again only when they change), the small hooks below for the values many views share,
// `useAppStateReader` for a read at the moment of an event, `useAppActions` for the named actions.
// `useApp` hands out the whole state and renders again on every change (a busy flag, a lane, a
// status): it is for tests and probes, not for views.
import { createContext, useContext, useMemo, useRef, useSyncExternalStore, type ReactNode } from "react";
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
  /** The active project's id, or `NO_PROJECT_KEY`. */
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
 * One value of the state; the view renders again only when `isEqual` says it changed. Without
 * `isEqual` the selector must return a value kept in the state or a primitive; a selector that
 * builds a fresh array passes `sameItems`.
 */
export function useAppSelector<T>(select: (state: AppState) => T, isEqual: (a: T, b: T) => boolean = Object.is): T {
  const { store } = useHandle();
  const last = useRef<{ value: T } | null>(null);
  const snapshot = () => {
    const next = select(store.getState());
    if (last.current && isEqual(last.current.value, next)) return last.current.value;
    last.current = { value: next };
    return next;
  };
  return useSyncExternalStore(store.subscribe, snapshot);
}

/** Equal arrays: the same length and the same items in the same places. */
export function sameItems<T>(a: readonly T[], b: readonly T[]): boolean {
  return a.length === b.length && a.every((v, i) => Object.is(v, b[i]));
}

/** A reader of the current state for handlers and effects; reading it subscribes to nothing. */
export function useAppStateReader(): () => AppState {
  const { store } = useHandle();
  return store.getState;
}

export function useAppActions(): AppActions {
  return useHandle().actions;
}

const activeProjectOf = (state: AppState) => state.projects.find((w) => w.id === state.activeProjectId) ?? null;

/** The active project's id, or `NO_PROJECT_KEY`: the key of the board on show. */
export const activeKeyOf = (state: AppState): string => activeProjectOf(state)?.id ?? NO_PROJECT_KEY;

export function useActiveProject(): Project | null {
  return useAppSelector(activeProjectOf);
}

/** The active project's id, or `NO_PROJECT_KEY`. */
export function useActiveKey(): string {
  return useAppSelector(activeKeyOf);
}

/** The active project's pane records, in board order. */
export function useActiveProjectTerminals(): TerminalRecord[] {
  const key = useActiveKey();
  return useAppSelector((s) => projectTerminals(s, key), sameItems);
}

export function useApp(): AppContextValue {
  const { store, actions } = useHandle();
  const state = useSyncExternalStore(store.subscribe, store.getState);
  return useMemo<AppContextValue>(() => {
    const activeProject = activeProjectOf(state);
    const activeKey = activeKeyOf(state);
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
