import type { ThreadItem } from "../model/thread";
import type { Loop } from "../model/loops";
import { LoopsEngine, createLoopsStore, type GoalNotice } from "./loopsEngine";
import { harness, type Harness } from "./test/harness";

let h: Harness;
let loops: LoopsEngine;
let notes: GoalNotice[];
let looking: boolean;
let stopWatching: () => void;

const reply = (text: string) => ({ lines: [{ type: "result", is_error: false, result: text, total_cost_usd: 0.01, session_id: "s1" }] });

function setUp(initial: Loop[] = []) {
  h = harness();
  notes = [];
  looking = false;
  const deps = {
    threads: () => h.store.getState().threads,
    blockedReason: (id: string) => h.engine.blockedReason(id),
    createThread: (id: string, opts: object) => h.engine.createThread(id, opts),
    send: (id: string, text: string, opts: object) => h.engine.send(id, text, opts),
    cancel: (id: string) => h.engine.cancel(id),
    deleteThread: (id: string) => h.engine.deleteThread(id),
    appendItem: (id: string, item: ThreadItem) => h.store.dispatch({ type: "ADD_ITEM", id, item, now: item.at }),
    project: (id: string) => h.projects.find((p) => p.id === id),
    runCheck: async (folder: string, command: string) => {
      h.checks.push({ folder, command });
      const ok = h.checkResults.shift() ?? true;
      return { ok, code: ok ? 0 : 1, timedOut: false, durationMs: 3, output: ok ? "green" : "2 failing" };
    },
    factoryOnScreen: () => looking,
    notify: (n: GoalNotice) => notes.push(n),
    newId: (p: string) => `${p}_${Math.random().toString(36).slice(2)}`,
    now: () => new Date().toISOString(),
  };
  loops = new LoopsEngine(createLoopsStore(initial), deps);
  // The provider observes after every change of the goals or the threads.
  const observe = () => loops.observe();
  const a = h.store.subscribe(observe);
  const b = loops.store.subscribe(observe);
  stopWatching = () => {
    a();
    b();
  };
}

afterEach(() => {
  stopWatching?.();
  h?.engine.dispose();
  h?.bridge.uninstall();
});

const ended = (id: string) => vi.waitFor(() => expect(loops.get(id)!.status).not.toBe("running"), { timeout: 3000 });

describe("a goal", () => {
  it("fails its check twice, then passes, notifying once", async () => {
    setUp();
    await h.engine.start();
    loops.observe();
    const loop = loops.createLoop("p1", { goal: "Make the suite green", check: "npm test" })!;
    h.checkResults.push(false, false, true);
    h.script.push(reply("Tried.\nLOOP_STATUS: DONE"), reply("Again.\nLOOP_STATUS: DONE"), reply("Fixed.\nLOOP_STATUS: DONE"));
    expect(await loops.run(loop.id)).toBeNull();
    await ended(loop.id);

    const done = loops.get(loop.id)!;
    expect(done).toMatchObject({ status: "passed", note: "Good after 3 passes.", pass: 3, unread: true });
    expect(done.phase).toBeUndefined();
    expect(done.passes.map((p) => p.checkOk)).toEqual([false, false, true]);
    expect(h.runs).toHaveLength(3);
    expect(h.runs[1].prompt).toContain("Pass 2 of up to 4. The goal is not met yet — keep going.");
    expect(h.runs[1].prompt).toContain("<check_output>\n2 failing\n</check_output>");
    expect(h.runs[1].resume).toBe("s1");
    const thread = h.threadOf(done.threadId!);
    expect(thread).toMatchObject({ loopId: loop.id, title: "Make the suite green" });
    expect(thread.items.filter((i) => i.kind === "user").map((i) => (i as { text: string }).text)).toEqual([
      "Pass 1 of 4",
      "Pass 2 of 4",
      "Pass 3 of 4",
    ]);
    expect(thread.items.filter((i) => i.kind === "proof")).toHaveLength(3);
    expect(notes).toEqual([
      {
        id: `loop:${loop.id}:${done.threadId}:passed`,
        icon: "check",
        tone: "success",
        title: "Loop is good",
        body: "Make the suite green · Demo — Good after 3 passes.",
      },
    ]);
  });

  it("runs out of passes without the closing block", async () => {
    setUp();
    await h.engine.start();
    loops.observe();
    const loop = loops.createLoop("p1", { goal: "Do it", maxPasses: 2, freshEachPass: true })!;
    expect(await loops.run(loop.id)).toBeNull();
    await ended(loop.id);
    expect(loops.get(loop.id)).toMatchObject({ status: "exhausted", note: "Ran 2 passes without the agent calling it done." });
    expect(h.runs[1].resume).toBeNull();
    expect(h.runs[1].prompt).toContain("<goal>\nDo it\n</goal>");
    expect(notes[0]).toMatchObject({ icon: "refresh", tone: "danger", title: "Loop needs you" });
  });

  it("says nothing to a user who is looking at the goal", async () => {
    setUp();
    await h.engine.start();
    loops.observe();
    const loop = loops.createLoop("p1", { goal: "Do it" })!;
    loops.viewLoop(loop.id);
    looking = true;
    h.script.push(reply("LOOP_STATUS: DONE"));
    await loops.run(loop.id);
    await ended(loop.id);
    expect(loops.get(loop.id)).toMatchObject({ status: "passed", unread: false });
    expect(notes).toEqual([]);
  });

  it("refuses what cannot run and fails on a refused turn", async () => {
    setUp();
    await h.engine.start();
    expect(await loops.run("lp_gone")).toBe("That loop no longer exists.");
    const blank = loops.createLoop("p1")!;
    expect(await loops.run(blank.id)).toBe("Give the loop a goal first.");
    const local = loops.createLoop("p1", { goal: "x", engine: "local" })!;
    const error = "No AI machine is set up yet — add one in Settings → AI Machines.";
    expect(await loops.run(local.id)).toBe(error);
    expect(loops.get(local.id)).toMatchObject({ status: "failed", note: error });
    h.store.dispatch({ type: "SET_PREFS", projectId: "p1", patch: { dailyBudgetUsd: 1 } });
    h.store.dispatch({ type: "SPEND", projectId: "p1", usd: 2, day: (await import("../model/threadsState")).localDateKey() });
    expect(await loops.run(blank.id)).toBe("Give the loop a goal first.");
    loops.updateLoop(blank.id, { goal: "y" });
    expect(await loops.run(blank.id)).toBe("Today's budget for Demo ($1.00) is spent. Raise it in Project settings to continue.");
  });

  it("stops mid-pass and cancels the turn", async () => {
    setUp();
    await h.engine.start();
    loops.observe();
    const loop = loops.createLoop("p1", { goal: "Long work" })!;
    h.script.push({ lines: [], done: "never" });
    await loops.run(loop.id);
    expect(await loops.run(loop.id)).toBe("This loop is already running.");
    loops.updateLoop(loop.id, { goal: "changed" });
    expect(loops.get(loop.id)!.goal).toBe("Long work");
    loops.stop(loop.id);
    expect(loops.get(loop.id)).toMatchObject({ status: "stopped", note: "Stopped during pass 1.", unread: false });
    await vi.waitFor(() => expect(h.bridge.calls.some((c) => c.cmd === "thread_cancel")).toBe(true));
    expect(notes).toEqual([]);
  });

  it("holds twelve goals per project", () => {
    setUp();
    for (let i = 0; i < 12; i++) expect(loops.createLoop("p1", { goal: `g${i}` })).not.toBeNull();
    expect(loops.createLoop("p1", { goal: "thirteenth" })).toBeNull();
    expect(loops.createLoop("p2", { goal: "elsewhere" })).not.toBeNull();
  });
});

describe("after a restart", () => {
  const stored = (threadId: string): Loop => ({
    id: "lp_r",
    projectId: "p1",
    name: "",
    goal: "Resume",
    criteria: [],
    steps: "",
    check: "",
    maxPasses: 4,
    freshEachPass: false,
    engine: "claude",
    permission: "acceptEdits",
    status: "running",
    phase: "working",
    pass: 2,
    passes: [],
    threadId,
    unread: false,
    createdAt: "",
    updatedAt: "",
  });

  it("fails a goal whose thread the Workflows engine marks interrupted", async () => {
    setUp([stored("th_r")]);
    const now = new Date().toISOString();
    h.store.dispatch({
      type: "PUT_THREAD",
      thread: {
        id: "th_r",
        projectId: "p1",
        loopId: "lp_r",
        title: "Resume",
        permission: "acceptEdits",
        status: "running",
        runId: "th_r:x:1",
        items: [],
        unread: false,
        usage: { inputTokens: 0, outputTokens: 0, costUsd: 0, turns: 0 },
        createdAt: now,
        updatedAt: now,
      },
    });
    loops.observe();
    await h.engine.start();
    await ended("lp_r");
    expect(loops.get("lp_r")).toMatchObject({
      status: "failed",
      note: "Interrupted — Halvex closed while this was running. Send a message to pick it back up.",
    });
  });

  it("stops a goal whose thread no longer runs at the first look", () => {
    setUp([stored("th_missing")]);
    loops.observe();
    expect(loops.get("lp_r")).toMatchObject({
      status: "stopped",
      note: "Interrupted — Halvex closed while this was running. Run it again to pick up.",
    });
  });
});

it("drops the goals of a project that left the list, never on the first list", () => {
  setUp();
  loops.createLoop("p1", { goal: "a" });
  loops.syncProjects([]);
  expect(loops.loopsFor("p1")).toHaveLength(1);
  loops.syncProjects(["p1"]);
  loops.syncProjects([]);
  expect(loops.loopsFor("p1")).toHaveLength(0);
});
