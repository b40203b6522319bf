import { installFakeBridge, type FakeBridge } from "../../../platform/fake-bridge";
import type { Project } from "../../../state/types";
import { newMachine, type AiMachine } from "../../model/machines";
import type { Thread } from "../../model/thread";
import { emptyWorkflowsState, localDateKey, type WorkflowsState } from "../../model/threadsState";
import { OUTPUT_CONTRACT } from "../../model/turnRules";
import { createWorkflowsStore, type WorkflowsStore } from "../store";
import { ThreadsEngine, type EngineApp } from "../threadsEngine";

export const project: Project = {
  id: "p1",
  name: "Demo",
  nameCustom: false,
  path: "/work/demo",
  type: "local" as Project["type"],
  compute: "local" as Project["compute"],
  checkCommand: "npm test",
  createdAt: "",
  lastOpenedAt: "",
};

export const SESSION = "fake-sess-1";
export const edit = {
  type: "assistant",
  message: { content: [{ type: "tool_use", id: "t1", name: "Edit", input: { file_path: "src/a.ts" } }] },
};
export const say = (text: string) => ({ type: "assistant", message: { content: [{ type: "text", text }] }, session_id: SESSION });
export const result = (cost = 0.01) => ({ type: "result", is_error: false, result: "Done.", total_cost_usd: cost, session_id: SESSION });

/** One scripted turn: the lines the agent writes and how its run ends. */
export interface Turn {
  lines: unknown[];
  done?: { ok: boolean; cancelled?: boolean; error?: string | null } | "never";
}

export interface Harness {
  bridge: FakeBridge;
  store: WorkflowsStore;
  engine: ThreadsEngine;
  app: EngineApp;
  runs: Record<string, unknown>[];
  checks: Record<string, unknown>[];
  script: Turn[];
  checkResults: boolean[];
  projects: Project[];
  machine: AiMachine | null;
  endRun(runId: string, done: { ok: boolean; cancelled?: boolean; error?: string | null }): void;
  threadOf(id: string): Thread;
}

/** An engine over the fake bridge whose `thread_run` plays scripted turns and whose check answers from a list. */
export function harness(initial: WorkflowsState = emptyWorkflowsState(), active: string[] = []): Harness {
  const h = {} as Harness;
  h.runs = [];
  h.checks = [];
  h.script = [];
  h.checkResults = [];
  h.projects = [project];
  h.machine = null;
  const emit = (runId: string, line: unknown) =>
    h.bridge.emit("thread://event", { runId, kind: "line", line, ok: null, cancelled: null, error: null });
  h.endRun = (runId, done) =>
    h.bridge.emit("thread://event", {
      runId,
      kind: "done",
      line: null,
      ok: done.ok,
      cancelled: done.cancelled ?? false,
      error: done.error ?? null,
    });
  h.bridge = installFakeBridge({
    thread_run: ({ args }) => {
      const a = args as Record<string, unknown>;
      h.runs.push(a);
      const turn = h.script.shift() ?? { lines: [result()] };
      setTimeout(() => {
        for (const line of turn.lines) emit(a.runId as string, line);
        if (turn.done !== "never") h.endRun(a.runId as string, turn.done ?? { ok: true });
      }, 0);
      return null;
    },
    thread_active: () => active,
    thread_cancel: () => true,
    project_run_check: (args) => {
      h.checks.push(args);
      const ok = h.checkResults.shift() ?? true;
      return { ok, code: ok ? 0 : 1, timedOut: false, durationMs: 5, output: ok ? "all green" : "1 failing" };
    },
    git_changes: () => ({ isRepo: true, branch: "main", hasCommits: true, changes: [] }),
  });
  h.store = createWorkflowsStore(initial);
  h.app = { projects: () => h.projects, machine: () => h.machine, onScreen: () => false };
  h.engine = new ThreadsEngine(h.store, h.app);
  h.threadOf = (id) => h.store.getState().threads.find((t) => t.id === id)!;
  return h;
}

export const kinds = (t: Thread) => t.items.map((i) => i.kind);
export { OUTPUT_CONTRACT, localDateKey, newMachine };
