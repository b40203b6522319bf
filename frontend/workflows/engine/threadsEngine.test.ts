import type { ModelOptions } from "../model/modelOptions";
import type { Thread } from "../model/thread";
import { emptyWorkflowsState } from "../model/threadsState";
import { OUTPUT_CONTRACT, SESSION, harness, kinds, localDateKey, newMachine, result, say, type Harness } from "./test/harness";

let h: Harness;
afterEach(() => {
  h?.engine.dispose();
  h?.bridge.uninstall();
});

const settled = (id: string) => vi.waitFor(() => expect(h.threadOf(id).status).not.toBe("running"));

describe("a turn", () => {
  it("sends the contract on a fresh turn and resumes the CLI session on the next", async () => {
    h = harness();
    await h.engine.start();
    const t = h.engine.createThread("p1");
    h.script.push({ lines: [say("Looking."), result(0.5)] });
    expect(await h.engine.send(t.id, "Fix it")).toBeNull();
    expect(h.threadOf(t.id)).toMatchObject({ status: "running", title: "Fix it", runPermission: "acceptEdits" });
    await settled(t.id);
    expect(h.runs[0]).toMatchObject({
      cwd: "/work/demo",
      prompt: `${OUTPUT_CONTRACT}\n\nFix it`,
      resume: null,
      model: null,
      effort: null,
      permission: "acceptEdits",
      engine: "claude",
      history: null,
      checkCommand: "npm test",
    });
    expect(h.runs[0].runId).toMatch(new RegExp(`^${t.id}:[0-9a-z]+:1$`));
    const after = h.threadOf(t.id);
    expect(after).toMatchObject({ status: "idle", sessionId: SESSION, unread: true });
    expect(kinds(after)).toEqual(["user", "assistant"]);
    expect(h.store.getState().ledger.p1[localDateKey()]).toBeCloseTo(0.5);

    expect(await h.engine.send(t.id, "Fix it again")).toBeNull();
    await settled(t.id);
    expect(h.runs[1]).toMatchObject({ prompt: "Fix it again", resume: SESSION });
    expect(h.runs[1].runId).toMatch(/:2$/);
  });

  it("applies the lines that arrive together in one update, every line kept in order, the done event after them", async () => {
    h = harness();
    await h.engine.start();
    const t = h.engine.createThread("p1");
    h.script.push({ lines: [], done: "never" });
    expect(await h.engine.send(t.id, "Print a lot")).toBeNull();
    const runId = h.runs[0].runId as string;
    const line = (n: number) => ({ runId, kind: "line", line: say(`line ${n}`), ok: null, cancelled: null, error: null });
    const updates = vi.fn();
    const unsubscribe = h.store.subscribe(updates);
    h.bridge.emitBatch("thread://event", [
      ...Array.from({ length: 1_000 }, (_, i) => line(i + 1)),
      { runId, kind: "line", line: result(0.25), ok: null, cancelled: null, error: null },
      { runId, kind: "done", line: null, ok: true, cancelled: false, error: null },
    ]);
    unsubscribe();
    // The lines in one update, the spend of the result line, then the end of the run.
    expect(updates).toHaveBeenCalledTimes(3);
    const after = h.threadOf(t.id);
    expect(after).toMatchObject({ status: "idle", sessionId: SESSION });
    expect(kinds(after)).toEqual(["user", "assistant"]);
    const reply = (after.items[1] as { text: string }).text;
    expect(reply.split("\n\n")).toEqual(Array.from({ length: 1_000 }, (_, i) => `line ${i + 1}`));
    expect(h.store.getState().ledger.p1[localDateKey()]).toBeCloseTo(0.25);
  });

  it("puts the workflow's brief and the project briefing before the contract, with the workflow's model", async () => {
    h = harness({
      ...emptyWorkflowsState(),
      agents: [
        {
          id: "ag_1",
          projectId: "p1",
          name: 'The "fixer"',
          brief: " Be brief. ",
          permission: "plan",
          orchestration: "auto",
          hue: 1,
          model: "opus",
        },
      ],
      prefs: { p1: { brain: "A React app." } },
    });
    await h.engine.start();
    const t = h.engine.createThread("p1", { agentId: "ag_1" });
    expect(t).toMatchObject({ permission: "plan", model: "opus" });
    expect(h.store.getState().selectedThread).toEqual({ "agent:ag_1": t.id });
    await h.engine.send(t.id, "Go");
    expect(h.runs[0]).toMatchObject({
      prompt: `<agent_brief name="The 'fixer'">\nBe brief.\n</agent_brief>\n\n<project_brain>\nA React app.\n</project_brain>\n\n${OUTPUT_CONTRACT}\n\nGo`,
      model: "opus",
      permission: "plan",
    });
    await settled(t.id);
    expect(h.threadOf(t.id).status).toBe("awaiting_approval");
  });

  it.each([
    ["an empty message", "  ", "Write a message first.", undefined],
    ["an unknown thread", "x", "That thread no longer exists.", "th_gone"],
  ])("refuses %s", async (_name, text, error, id) => {
    h = harness();
    const t = h.engine.createThread("p1");
    expect(await h.engine.send(id ?? t.id, text)).toBe(error);
    expect(h.runs).toEqual([]);
  });

  it("refuses a second turn while one runs, and a thread whose project is gone", async () => {
    h = harness();
    await h.engine.start();
    const t = h.engine.createThread("p1");
    h.script.push({ lines: [], done: "never" });
    await h.engine.send(t.id, "one");
    expect(await h.engine.send(t.id, "two")).toBe("This thread is still working — stop it first or wait.");
    expect(h.runs).toHaveLength(1);
    h.projects = [];
    const other = h.engine.createThread("p1");
    expect(await h.engine.send(other.id, "x")).toBe("That project was removed.");
  });

  it.each([
    [5.0, "Today's budget for Demo ($5.00) is spent. Raise it in Project settings to continue."],
    [4.99, null],
  ])("with a cap of 5 dollars and %s spent today answers %j", async (spent, answer) => {
    h = harness({ ...emptyWorkflowsState(), prefs: { p1: { dailyBudgetUsd: 5 } }, ledger: { p1: { [localDateKey()]: spent } } });
    const t = h.engine.createThread("p1");
    expect(await h.engine.send(t.id, "Go")).toBe(answer);
    expect(h.runs).toHaveLength(answer ? 0 : 1);
  });

  it("runs the local engine on the default AI machine with the conversation so far", async () => {
    h = harness();
    const t = h.engine.createThread("p1", { engine: "local" });
    expect(await h.engine.send(t.id, "Go")).toBe("No AI machine is set up yet — add one in Settings → AI Machines.");
    h.machine = newMachine({
      id: "m1",
      endpoint: "http://127.0.0.1:9/v1",
      model: "qwen",
      token: "tok",
      modelOptions: { qwen: { temperature: 0.2 } },
    });
    await h.engine.start();
    expect(await h.engine.send(t.id, "Go")).toBeNull();
    expect(h.runs[0]).toMatchObject({
      engine: "local",
      endpoint: "http://127.0.0.1:9/v1",
      token: "tok",
      model: "qwen",
      modelOptions: { temperature: 0.2 },
      resume: null,
      history: [],
    });
    await settled(t.id);
    await h.engine.send(t.id, "More");
    expect(h.runs[1].history).toEqual([
      ["user", "Go"],
      ["assistant", "Done."],
    ]);
  });

  // Stored options as saved, including values the model cannot take (the last entry).
  const STORED: Record<string, ModelOptions> = {
    "qwen3.8-27b": { temperature: 0.3, thinking: true },
    "gpt-oss-20b": { maxTokens: 4096, reasoningEffort: "low" },
    "llama-3": { temperature: 0.9, thinking: true, reasoningEffort: "high" },
  };
  it.each([
    ["thinking off on a thinking model", { thinking: false }, undefined, { temperature: 0.3, thinking: false }],
    ["thinking on with the role's own model", { thinking: true }, "glm-4.7-flash", { thinking: true }],
    ["high effort on an effort model", { effort: "high" }, "gpt-oss-20b", { maxTokens: 4096, reasoningEffort: "high" }],
    ["effort on a thinking model", { effort: "high" }, "qwen3.8-27b", { temperature: 0.3, thinking: true }],
    ["thinking on an effort model", { thinking: false }, "gpt-oss-20b", { maxTokens: 4096, reasoningEffort: "low" }],
    ["both on a model with neither switch", { effort: "low", thinking: false }, "llama-3", { temperature: 0.9 }],
    ["no setting", {}, "gpt-oss-20b", { maxTokens: 4096, reasoningEffort: "low" }],
  ] as const)("a stage on an AI machine with %s sends the options that model takes", async (_name, setting, model, sent) => {
    h = harness();
    h.machine = newMachine({ id: "m1", endpoint: "http://127.0.0.1:9/v1", model: "qwen3.8-27b", modelOptions: STORED });
    await h.engine.start();
    const t = h.engine.createThread("p1", { engine: "local" });
    const role = { provider: "machine" as const, ...(model ? { model } : {}), ...setting };
    expect(await h.engine.send(t.id, "Build it", { role, roleName: "builder" })).toBeNull();
    expect(h.runs[0]).toMatchObject({ engine: "local", model: model ?? "qwen3.8-27b", effort: null });
    expect(h.runs[0].modelOptions).toEqual(sent);
  });

  it("sends the machine's stored options on a plain local turn and none to the claude CLI", async () => {
    h = harness();
    h.machine = newMachine({ id: "m1", endpoint: "http://127.0.0.1:9/v1", model: "gpt-oss-20b", modelOptions: STORED });
    await h.engine.start();
    const local = h.engine.createThread("p1", { engine: "local" });
    await h.engine.send(local.id, "Go");
    await settled(local.id);
    const cli = h.engine.createThread("p1");
    await h.engine.send(cli.id, "Go", { role: { provider: "claude", effort: "high", thinking: false }, roleName: "reviewer" });
    expect(h.runs.map((r) => r.modelOptions)).toEqual([{ maxTokens: 4096, reasoningEffort: "low" }, null]);
  });

  it("keeps a role's CLI session apart from the thread's own", async () => {
    h = harness();
    await h.engine.start();
    const t = h.engine.createThread("p1");
    h.script.push({
      lines: [
        { type: "system", session_id: "arch-1" },
        { type: "result", result: "Plan.", session_id: "arch-1" },
      ],
    });
    await h.engine.send(t.id, "Plan it", { role: { provider: "claude", effort: "high" }, roleName: "architect", permission: "plan" });
    await settled(t.id);
    expect(h.runs[0]).toMatchObject({ effort: "high", permission: "plan" });
    expect(h.threadOf(t.id)).toMatchObject({ status: "idle", sessionByRole: { architect: "arch-1" } });
    expect(h.threadOf(t.id).sessionId).toBeUndefined();
    await h.engine.send(t.id, "Again", { roleName: "architect" });
    expect(h.runs[1]).toMatchObject({ resume: "arch-1", prompt: "Again" });
  });

  it("finishes the thread with the refusal of a run that did not start", async () => {
    h = harness();
    h.bridge.handle("thread_run", () => Promise.reject("8 agents are already running — wait for one to finish."));
    const t = h.engine.createThread("p1");
    expect(await h.engine.send(t.id, "Go")).toBe("8 agents are already running — wait for one to finish.");
    expect(h.threadOf(t.id)).toMatchObject({ status: "failed", lastError: "8 agents are already running — wait for one to finish." });
    expect(h.threadOf(t.id).runId).toBeUndefined();
  });
});

describe("after a restart and on stop", () => {
  const running = (id: string, runId: string): Thread => ({
    id,
    projectId: "p1",
    title: id,
    permission: "acceptEdits",
    status: "running",
    runId,
    items: [],
    unread: false,
    usage: { inputTokens: 0, outputTokens: 0, costUsd: 0, turns: 0 },
    createdAt: "",
    updatedAt: "",
  });

  it("fails the threads whose runs ended while the page was away and follows the rest", async () => {
    h = harness({ ...emptyWorkflowsState(), threads: [running("gone", "gone:1:1"), running("alive", "alive:1:1")] }, ["alive:1:1"]);
    await h.engine.start();
    expect(h.threadOf("gone")).toMatchObject({
      status: "failed",
      unread: true,
      lastError: "Interrupted — Halvex closed while this was running. Send a message to pick it back up.",
    });
    expect(h.threadOf("alive").status).toBe("running");
    h.bridge.emit("thread://event", { runId: "alive:1:1", kind: "line", line: say("Back."), ok: null, cancelled: null, error: null });
    h.endRun("alive:1:1", { ok: true });
    expect(h.threadOf("alive")).toMatchObject({ status: "idle" });
    expect(kinds(h.threadOf("alive"))).toEqual(["assistant"]);
  });

  it("counts a failed registry look-up as no runs in flight", async () => {
    h = harness({ ...emptyWorkflowsState(), threads: [running("t", "t:1:1")] });
    h.bridge.handle("thread_active", () => Promise.reject("bridge gone"));
    await h.engine.start();
    expect(h.threadOf("t").status).toBe("failed");
  });

  it("stops through the run's done event, or at once when the run is unknown", async () => {
    h = harness();
    await h.engine.start();
    const t = h.engine.createThread("p1");
    h.script.push({ lines: [], done: "never" });
    await h.engine.send(t.id, "Go");
    const runId = h.threadOf(t.id).runId!;
    await h.engine.cancel(t.id);
    expect(h.threadOf(t.id).status).toBe("running");
    h.endRun(runId, { ok: false, cancelled: true });
    expect(h.threadOf(t.id).status).toBe("idle");
    expect(h.threadOf(t.id).items.at(-1)).toMatchObject({ kind: "notice", text: "Stopped." });

    h.script.push({ lines: [], done: "never" });
    await h.engine.send(t.id, "Again");
    h.bridge.handle("thread_cancel", () => false);
    await h.engine.cancel(t.id);
    expect(h.threadOf(t.id).status).toBe("idle");
  });

  it("drops a project's data only when it leaves a list seen before", async () => {
    h = harness({
      ...emptyWorkflowsState(),
      threads: [running("t", "t:1:1")],
      agents: [{ id: "ag", projectId: "p1", name: "A", brief: "", permission: "acceptEdits", orchestration: "auto", hue: 1 }],
      prefs: { p1: { brain: "x" } },
      ledger: { p1: { "2026-01-01": 1 } },
    });
    const cancels: unknown[] = [];
    h.bridge.handle("thread_cancel", (args) => {
      cancels.push(args);
      return true;
    });
    h.engine.syncProjects([]);
    expect(h.store.getState().threads).toHaveLength(1);
    h.engine.syncProjects(["p1"]);
    expect(h.store.getState().threads).toHaveLength(1);
    h.engine.syncProjects([]);
    const s = h.store.getState();
    expect([s.threads, s.agents, s.prefs, s.ledger]).toEqual([[], [], {}, {}]);
    await vi.waitFor(() => expect(cancels).toEqual([{ runId: "t:1:1" }]));
  });
});
