// One wrapper per native thread-run command and the "thread://event" subscription. A run reports
// any number of line events (one stream-JSON object each) and then exactly one done event; every
// consumer filters by the run ids it started.
import { invoke, listen, listenBatch, type UnlistenFn } from "../../platform/ipc";
import type { ModelOptions } from "../model/modelOptions";

/** The arguments of one headless coding-agent turn (`thread_run`). */
export interface ThreadRunArgs {
  runId: string;
  cwd: string;
  prompt: string;
  resume?: string | null;
  model?: string | null;
  effort?: "low" | "medium" | "high" | null;
  permission?: string | null;
  engine?: string | null;
  endpoint?: string | null;
  token?: string | null;
  modelOptions?: ModelOptions | null;
  history?: [string, string][] | null;
  checkCommand?: string | null;
}

/** A stream-JSON line as the coding CLI writes it (snake_case keys kept). */
export type StreamJsonLine = Record<string, unknown> & { type?: string; session_id?: string };

export interface ThreadEvent {
  runId: string;
  kind: "line" | "done";
  line: StreamJsonLine | null;
  ok: boolean | null;
  cancelled: boolean | null;
  error: string | null;
}

/** Starts a run; resolves once it started, rejects with the sentence of a refused start. */
export function runThread(args: ThreadRunArgs): Promise<null> {
  return invoke<null>("thread_run", { args });
}

/** Asks a run to stop; false when no such run is in flight. Its done event follows. */
export function cancelThread(runId: string): Promise<boolean> {
  return invoke<boolean>("thread_cancel", { runId });
}

/** The ids of the runs in flight now. */
export function activeThreads(): Promise<string[]> {
  return invoke<string[]>("thread_active", {});
}

export function onThreadEvent(handler: (event: ThreadEvent) => void): Promise<UnlistenFn> {
  return listen<ThreadEvent>("thread://event", (e) => {
    if (e.payload && typeof e.payload.runId === "string") handler(e.payload);
  });
}

const isThreadEvent = (payload: unknown): payload is ThreadEvent => !!payload && typeof (payload as ThreadEvent).runId === "string";

/** The events that arrived together, in their order: a fast run's lines are applied at once. */
export function onThreadEvents(handler: (events: ThreadEvent[]) => void): Promise<UnlistenFn> {
  return listenBatch<ThreadEvent>("thread://event", (batch) => {
    const events = batch.map((e) => e.payload).filter(isThreadEvent);
    if (events.length > 0) handler(events);
  });
}
