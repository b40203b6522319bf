import { emptyWorkflowsState } from "../model/threadsState";
import { RoutineRunner } from "./routineRunner";
import { edit, harness, kinds, result, say, type Harness, type Turn } from "./test/harness";

let h: Harness;
afterEach(() => {
  h?.engine.dispose();
  h?.bridge.uninstall();
});

describe("the proof gate", () => {
  async function editedTurn(checks: boolean[], repairs: Turn[] = []) {
    h = harness();
    await h.engine.start();
    h.checkResults.push(...checks);
    h.script.push({ lines: [edit, result()] }, ...repairs);
    const t = h.engine.createThread("p1");
    await h.engine.send(t.id, "Change it");
    return t.id;
  }
  const editingRepair = (): Turn => ({ lines: [edit, result()] });
  const proofs = (id: string) => h.threadOf(id).items.filter((i) => i.kind === "proof");

  it("repairs three times and then ends failed while the check keeps failing", async () => {
    const id = await editedTurn([false, false, false, false], [editingRepair(), editingRepair(), editingRepair()]);
    await vi.waitFor(() => expect(proofs(id)).toHaveLength(4));
    expect(h.runs).toHaveLength(4);
    const t = h.threadOf(id);
    expect(t).toMatchObject({ status: "failed", lastError: "Proof check failed.", repairAttempts: 3 });
    expect(t.items.filter((i) => i.kind === "user").map((i) => (i.kind === "user" ? i.text : ""))).toEqual([
      "Change it",
      "Auto-repair 1 of 3 — `npm test` failed",
      "Auto-repair 2 of 3 — `npm test` failed",
      "Auto-repair 3 of 3 — `npm test` failed",
    ]);
    expect(h.runs[1].prompt).toContain("This is automatic repair attempt 1 of 3.");
    expect(h.runs[1].prompt).toContain("<check_command>\nnpm test\n</check_command>");
    expect(h.runs[1].prompt).toContain("<check_output>\n1 failing\n</check_output>");
    expect(h.checks[0]).toEqual({ cwd: "/work/demo", command: "npm test", timeoutSecs: 900 });
  });

  it("stops repairing once the check passes", async () => {
    const id = await editedTurn([false, true], [editingRepair()]);
    await vi.waitFor(() => expect(proofs(id)).toHaveLength(2));
    expect(h.threadOf(id)).toMatchObject({ status: "idle", repairAttempts: 1 });
    expect(proofs(id).map((p) => (p.kind === "proof" ? p.ok : null))).toEqual([false, true]);
    expect(h.runs).toHaveLength(2);
  });

  it("ends failed at once when a repair turn edits nothing", async () => {
    const id = await editedTurn([false], [{ lines: [say("Not mine to fix."), result()] }]);
    await vi.waitFor(() => expect(h.threadOf(id).status).toBe("failed"));
    expect(h.checks).toHaveLength(1);
    expect(h.threadOf(id)).toMatchObject({ lastError: "Proof check failed.", repairAttempts: 1 });
  });

  it("does not repair once the day's budget is spent", async () => {
    h = harness({ ...emptyWorkflowsState(), prefs: { p1: { dailyBudgetUsd: 0.01 } } });
    await h.engine.start();
    h.checkResults.push(false);
    h.script.push({ lines: [edit, result(0.02)] });
    const t = h.engine.createThread("p1");
    await h.engine.send(t.id, "Change it");
    await vi.waitFor(() => expect(proofs(t.id)).toHaveLength(1));
    expect(h.runs).toHaveLength(1);
    expect(h.threadOf(t.id)).toMatchObject({ status: "failed", lastError: "Proof check failed.", repairAttempts: 0 });
  });

  it("runs no check for a turn without edits, or when the project turned the gate off", async () => {
    h = harness({ ...emptyWorkflowsState(), prefs: { p1: { proofOnFinish: false } } });
    await h.engine.start();
    h.script.push({ lines: [edit, result()] }, { lines: [say("hi"), result()] });
    const t = h.engine.createThread("p1");
    await h.engine.send(t.id, "a");
    await vi.waitFor(() => expect(h.threadOf(t.id).status).toBe("idle"));
    h.store.dispatch({ type: "SET_PREFS", projectId: "p1", patch: { proofOnFinish: undefined } });
    await h.engine.send(t.id, "b");
    await vi.waitFor(() => expect(h.threadOf(t.id).usage.turns).toBe(2));
    await h.engine.runProof("th_gone", true);
    expect(h.checks).toEqual([]);
  });

  it("a failing manual check on a thread awaiting approval keeps it waiting", async () => {
    h = harness();
    h.checkResults.push(false);
    const t = h.engine.createThread("p1", { permission: "plan" });
    h.store.dispatch({ type: "PUT_THREAD", thread: { ...h.threadOf(t.id), status: "awaiting_approval" } });
    await h.engine.runProof(t.id, true);
    expect(h.threadOf(t.id)).toMatchObject({ status: "awaiting_approval", unread: true });
    expect(kinds(h.threadOf(t.id))).toEqual(["proof"]);
  });

  it("queues the checks of one project instead of dropping the second", async () => {
    h = harness();
    let release!: () => void;
    const order: string[] = [];
    h.bridge.handle("project_run_check", async () => {
      order.push("start");
      if (order.length === 1) await new Promise<void>((r) => (release = r));
      order.push("end");
      return { ok: true, code: 0, timedOut: false, durationMs: 1, output: "" };
    });
    const a = h.engine.createThread("p1");
    const b = h.engine.createThread("p1");
    const first = h.engine.runProof(a.id, false);
    const second = h.engine.runProof(b.id, false);
    await vi.waitFor(() => expect(order).toEqual(["start"]));
    expect(h.engine.checkBusy("p1")).toBe(true);
    release();
    await Promise.all([first, second]);
    expect(order).toEqual(["start", "end", "start", "end"]);
    expect(kinds(h.threadOf(a.id))).toEqual(["proof"]);
    expect(kinds(h.threadOf(b.id))).toEqual(["proof"]);
    expect(h.engine.checkBusy("p1")).toBe(false);
  });

  it("reads a check that could not run as a failed proof with its error", async () => {
    h = harness();
    h.bridge.handle("project_run_check", () => Promise.reject("That project folder no longer exists."));
    const t = h.engine.createThread("p1");
    await h.engine.runProof(t.id, false);
    expect(h.threadOf(t.id).items[0]).toMatchObject({
      kind: "proof",
      ok: false,
      output: "That project folder no longer exists.",
      durationMs: 0,
    });
    expect(h.threadOf(t.id)).toMatchObject({ status: "failed", lastError: "Proof check failed." });
  });

  it("names the untracked files after the diff it reviews", async () => {
    h = harness();
    h.bridge.handle("project_run_check", () => ({ ok: true, code: 0, timedOut: false, durationMs: 1, output: "diff --git a b\n" }));
    h.bridge.handle("git_changes", () => ({
      isRepo: true,
      branch: "main",
      hasCommits: true,
      changes: [
        { path: "new.ts", index: "?", worktree: "?", from: null },
        { path: "old.ts", index: "M", worktree: " ", from: null },
      ],
    }));
    expect(await h.engine.reviewDiff("/work/demo")).toBe(
      "diff --git a b\n\n(New files, not in the diff above — read them yourself if you need to:\nnew.ts\n)",
    );
    expect(h.bridge.calls.find((c) => c.cmd === "project_run_check")?.args).toEqual({
      cwd: "/work/demo",
      command: "git --no-pager diff HEAD",
      timeoutSecs: 120,
    });
  });
});

describe("routines", () => {
  const agent = {
    id: "ag",
    projectId: "p1",
    name: "Nightly",
    brief: "",
    permission: "acceptEdits" as const,
    orchestration: "auto",
    hue: 1,
  };
  const runnerFor = (x: Harness) => new RoutineRunner(x.store, x.engine, x.app, (id, text) => x.engine.send(id, text));

  it("runs a routine in a new thread of its workflow and advances its next run first", async () => {
    h = harness({ ...emptyWorkflowsState(), agents: [agent] });
    const runner = runnerFor(h);
    const now = new Date(2026, 2, 7, 8, 0);
    const r = runner.saveRoutine({ agentId: "ag", name: "Tidy", prompt: "", schedule: { kind: "interval", everyMinutes: 2 } }, now);
    expect(r.nextRunAt).toBe(new Date(2026, 2, 7, 8, 5).toISOString());
    expect(await runner.runRoutine(r.id, now)).toBe("This routine has no prompt yet — nothing to run.");
    expect(h.store.getState().routines[0]).toMatchObject({
      lastRunAt: now.toISOString(),
      nextRunAt: new Date(2026, 2, 7, 8, 5).toISOString(),
    });

    h.script.push({ lines: [], done: "never" });
    runner.saveRoutine({ id: r.id, prompt: "Tidy up" }, now);
    expect(await runner.runRoutine(r.id, now)).toBeNull();
    const thread = h.store.getState().threads[0];
    expect(thread).toMatchObject({ agentId: "ag", routineId: r.id, status: "running" });
    expect(thread.title.startsWith("Tidy · ")).toBe(true);
    expect(h.store.getState().routines[0].lastThreadId).toBe(thread.id);
    expect(h.store.getState().selectedThread).toEqual({});
    expect(await runner.runRoutine(r.id, now)).toBe("The previous run is still going — skipped this one.");
    expect(await runner.runRoutine("rt_gone")).toBe("That routine no longer exists.");
  });

  it("fires only enabled routines that are due", async () => {
    h = harness({ ...emptyWorkflowsState(), agents: [agent] });
    const runner = runnerFor(h);
    const now = new Date(2026, 2, 7, 8, 0);
    runner.saveRoutine({ agentId: "ag", prompt: "a", schedule: { kind: "interval", everyMinutes: 10 } }, new Date(2026, 2, 7, 7, 0));
    runner.saveRoutine({ agentId: "ag", prompt: "b", enabled: false }, now);
    runner.saveRoutine({ agentId: "ag", prompt: "c", schedule: { kind: "interval", everyMinutes: 600 } }, now);
    await runner.runDue(now);
    expect(h.runs.map((r) => (r.prompt as string).split("\n\n").at(-1))).toEqual(["a"]);
  });

  it("a routine whose workflow is gone, or whose project's budget is spent, does not run", async () => {
    h = harness({ ...emptyWorkflowsState(), agents: [agent], prefs: { p1: { dailyBudgetUsd: 1 } } });
    const runner = runnerFor(h);
    const r = runner.saveRoutine({ agentId: "ag", prompt: "x" });
    h.store.dispatch({ type: "SPEND", projectId: "p1", usd: 1, day: (await import("../model/threadsState")).localDateKey() });
    expect(await runner.runRoutine(r.id)).toBe("Today's budget for this project is spent — skipped this run.");
    h.store.dispatch({ type: "PUT_ROUTINE", routine: { ...r, agentId: "ag_gone" } });
    expect(await runner.runRoutine(r.id)).toBe("That routine's agent was deleted.");
    expect(h.runs).toEqual([]);
  });
});
