// The one process-wide slot through which the projects rail asks the Workflows page to open its
// workflow editor: on a new workflow, or on an existing one.

export interface WorkflowFocusRequest {
  /** The workflow to edit; absent for a new workflow. */
  agentId?: string;
}

let slot: { projectId: string; agentId?: string } | null = null;
const listeners = new Set<() => void>();

function post(request: { projectId: string; agentId?: string }): void {
  slot = request;
  for (const listener of [...listeners]) listener();
}

export function requestNewWorkflow(projectId: string): void {
  post({ projectId });
}

export function requestEditWorkflow(projectId: string, agentId: string): void {
  post({ projectId, agentId });
}

/**
 * Takes the pending request when it is for this project. A request for another project stays in
 * the slot, so the page of one project can never swallow another project's request.
 */
export function takeWorkflowFocusRequest(projectId: string): WorkflowFocusRequest | null {
  if (!slot || slot.projectId !== projectId) return null;
  const taken = slot;
  slot = null;
  return taken.agentId !== undefined ? { agentId: taken.agentId } : {};
}

/** Calls the listener after every posted request; returns its removal. */
export function onWorkflowFocusRequest(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** Empties the slot and drops every listener; for tests. */
export function resetWorkflowFocusForTests(): void {
  slot = null;
  listeners.clear();
}
