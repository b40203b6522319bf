// The Workflows state held outside React, so that every decision taken after an await reads the
// state as it is now (a reducer inside a component would only show it at the next render).
import { createStore, type Store } from "../../state/store";
import { workflowsReducer, type WorkflowsAction, type WorkflowsState } from "../model/threadsState";

export type WorkflowsStore = Store<WorkflowsState, WorkflowsAction>;

export function createWorkflowsStore(initial: WorkflowsState): WorkflowsStore {
  return createStore(workflowsReducer, initial);
}
