// A plain store: the state, one way to change it, and two ways to hear about it. Views read it
// through `useSyncExternalStore`; side effects listen at the composition root, never in a reducer.
import type { AppAction } from "./actions";
import { initialAppState } from "./board";
import { appReducer } from "./reducer";
import type { AppState } from "./types";

export type ActionListener<S, A> = (action: A, before: S, after: S) => void;

export interface Store<S, A> {
  getState(): S;
  dispatch(action: A): void;
  /** Called after every dispatch that changed the state. */
  subscribe(listener: () => void): () => void;
  /** Called after every dispatch, with the states on either side, changed or not. */
  onAction(listener: ActionListener<S, A>): () => void;
}

export function createStore<S, A>(reducer: (state: S, action: A) => S, initial: S): Store<S, A> {
  let state = initial;
  const listeners = new Set<() => void>();
  const actionListeners = new Set<ActionListener<S, A>>();
  const add = <L>(set: Set<L>, l: L) => {
    set.add(l);
    return () => void set.delete(l);
  };
  return {
    getState: () => state,
    dispatch(action) {
      const before = state;
      state = reducer(before, action);
      // A listener may dispatch again: it then sees the newer state through getState().
      if (state !== before) for (const l of [...listeners]) l();
      for (const l of [...actionListeners]) l(action, before, state);
    },
    subscribe: (listener) => add(listeners, listener),
    onAction: (listener) => add(actionListeners, listener),
  };
}

export type AppStore = Store<AppState, AppAction>;

export function createAppStore(initial: AppState = initialAppState()): AppStore {
  return createStore(appReducer, initial);
}

/**
 * Calls `effect` with the current state now and again whenever `pick` gives a different tuple,
 * comparing entry by entry. Each watcher keeps its own last value, so a dispatch made by one
 * watcher never makes another miss or repeat a change.
 */
export function watchStore<S, A, T extends readonly unknown[]>(
  store: Store<S, A>,
  pick: (state: S) => T,
  effect: (state: S) => void,
): () => void {
  let last = pick(store.getState());
  const changed = (next: T) => next.length !== last.length || next.some((v, i) => !Object.is(v, last[i]));
  effect(store.getState());
  return store.subscribe(() => {
    const state = store.getState();
    const next = pick(state);
    if (!changed(next)) return;
    last = next;
    effect(state);
  });
}
