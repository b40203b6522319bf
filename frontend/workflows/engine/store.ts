// The Workflows state held outside React, so that every decision taken after an await reads the
// state as it is now (a reducer inside a component would only show it at the next render).
import { workflowsReducer, type WorkflowsAction, type WorkflowsState } from "../model/threadsState";

export interface WorkflowsStore {
  getState(): WorkflowsState;
  dispatch(action: WorkflowsAction): void;
  subscribe(listener: () => void): () => void;
}

export function createWorkflowsStore(initial: WorkflowsState): WorkflowsStore {
  let state = initial;
  const listeners = new Set<() => void>();
  return {
    getState: () => state,
    dispatch(action) {
      const next = workflowsReducer(state, action);
      if (next === state) return;
      state = next;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
