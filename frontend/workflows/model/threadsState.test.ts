import {
  THREADS_KEY,
  emptyWorkflowsState,
  inboxOf,
  localDateKey,
  serialisedTiers,
  unknownFields,
  workflowsReducer,
  workflowsStateFrom,
  type Thread,
  type ThreadItem,
  type WorkflowsState,
} from "./threadsState";

/** A stored item as loosely shaped as older documents hold them. */
const item = (fields: Record<string, unknown>) => fields as unknown as ThreadItem;
const field = (i: ThreadItem, key: string) => (i as unknown as Record<string, unknown>)[key];

function thread(id: string, fields: Partial<Thread> = {}): Thread {
  return {
    id,
    projectId: "p",
    title: id,
    permission: "acceptEdits",
    status: "idle",
    items: [],
    unread: false,
    usage: { inputTokens: 0, outputTokens: 0, costUsd: 0, turns: 0 },
    createdAt: "2026-01-01T00:00:00.000Z",
    updatedAt: "2026-01-01T00:00:00.000Z",
    ...fields,
  };
}

describe("loading the Workflows document", () => {
  it.each([[undefined], [null], [[]], [7], ["text"]])("%j gives the empty state", (doc) => {
    expect(workflowsStateFrom(doc)).toEqual(emptyWorkflowsState());
  });

  it("keeps the document's other fields apart for writing back", () => {
    expect(unknownFields({ threads: [], engineVersion: 2, prompts: [] })).toEqual({ engineVersion: 2 });
    expect(unknownFields("x")).toEqual({});
    const [text] = serialisedTiers(emptyWorkflowsState(), { engineVersion: 2, threads: "old" });
    expect(JSON.parse(text)).toMatchObject({ engineVersion: 2, threads: [] });
  });

  it("keeps well-formed entries and normalises them", () => {
    const doc = {
      threads: [
        {
          id: "t1",
          projectId: "p",
          title: "T",
          items: [{ kind: "user", text: "hi" }, { text: "no kind" }, 5],
          usage: { inputTokens: -3, outputTokens: 7, costUsd: "x" },
          status: "weird",
          permission: "yolo",
          unread: "yes",
        },
        { id: "t2", projectId: "p", title: "T", items: "none", usage: {} },
        null,
      ],
      agents: [{ id: "a1", projectId: "p", name: " ", engine: "cloud", orchestration: "max", hue: "red" }, { id: "a2" }],
      routines: [
        { id: "r1", agentId: "a1", schedule: { kind: "daily", days: [1, "2", 3.5, 5] }, enabled: "true" },
        { id: "r2", agentId: "a1", schedule: { kind: "interval" }, enabled: true, name: "Nightly" },
        { id: "r3", agentId: "gone", schedule: { kind: "interval" } },
        { id: "r4", agentId: "a1" },
      ],
      prompts: [
        { id: "pr_1", body: "b", title: "" },
        { id: "pr_2", body: 3 },
        { id: "pr_3", body: "x".repeat(13_000), projectId: "p", title: "t".repeat(100) },
      ],
      prefs: { p: { dockOpen: true }, q: "no" },
      ledger: { p: { "2026-01-01": 1.5 }, q: [] },
      selectedThread: { p: "t1", q: 3 },
      selectedAgentId: 5,
    };
    const s = workflowsStateFrom(JSON.parse(JSON.stringify(doc)));
    expect(s.threads).toHaveLength(1);
    expect(s.threads[0]).toMatchObject({
      items: [{ kind: "user", text: "hi" }],
      usage: { inputTokens: 0, outputTokens: 7, costUsd: 0, turns: 0 },
      status: "idle",
      permission: "acceptEdits",
      unread: false,
      createdAt: "1970-01-01T00:00:00.000Z",
    });
    expect(s.agents).toEqual([
      expect.objectContaining({ id: "a1", name: "Untitled agent", brief: "", orchestration: "auto", hue: 210, permission: "acceptEdits" }),
    ]);
    expect(s.agents[0].engine).toBeUndefined();
    expect(s.routines).toEqual([
      {
        id: "r1",
        agentId: "a1",
        name: "Untitled routine",
        prompt: "",
        schedule: { kind: "daily", time: "09:00", days: [1, 5] },
        enabled: false,
      },
      { id: "r2", agentId: "a1", name: "Nightly", prompt: "", schedule: { kind: "interval", everyMinutes: 60 }, enabled: true },
    ]);
    expect(s.prompts.map((p) => p.id)).toEqual(["pr_1", "pr_3"]);
    expect(s.prompts[0]).toMatchObject({ title: "Untitled prompt", projectId: null });
    expect(s.prompts[1].body).toHaveLength(12_000);
    expect(s.prompts[1].title).toHaveLength(80);
    expect(s.prefs).toEqual({ p: { dockOpen: true } });
    expect(s.ledger).toEqual({ p: { "2026-01-01": 1.5 } });
    expect(s.selectedThread).toEqual({ p: "t1" });
    expect(s.selectedAgentId).toBeNull();
  });
});

describe("writing the Workflows document", () => {
  it("keeps the newest 300 threads plus any running, each with its newest 400 items", () => {
    const threads = Array.from({ length: 305 }, (_, i) =>
      thread(`t${i}`, { updatedAt: new Date(Date.UTC(2026, 0, 1, 0, 0, i)).toISOString(), status: i === 0 ? "running" : "idle" }),
    );
    threads[304].items = Array.from({ length: 450 }, (_, i) => item({ kind: "user", text: String(i) }));
    const [first] = serialisedTiers({ ...emptyWorkflowsState(), threads });
    const written = JSON.parse(first).threads as Thread[];
    expect(written).toHaveLength(300);
    expect(written[0].id).toBe("t304");
    expect(written[0].items).toHaveLength(400);
    expect(field(written[0].items[0], "text")).toBe("50");
  });

  it("lightens older threads in the smaller tiers", () => {
    const threads = Array.from({ length: 70 }, (_, i) =>
      thread(`t${i}`, {
        updatedAt: new Date(Date.UTC(2026, 0, 1, 0, 0, 70 - i)).toISOString(),
        items: [item({ kind: "tool", result: "long result" }), item({ kind: "proof", output: "y".repeat(1000) })],
      }),
    );
    const tiers = serialisedTiers({ ...emptyWorkflowsState(), threads }).map((t) => JSON.parse(t).threads as Thread[]);
    expect(tiers.map((t) => t.length)).toEqual([70, 70, 40]);
    expect(field(tiers[0][59].items[0], "result")).toBe("long result");
    expect(field(tiers[0][60].items[0], "result")).toBe("");
    expect((field(tiers[0][60].items[1], "output") as string).length).toBe(600);
    expect(field(tiers[1][12].items[0], "result")).toBe("");
    expect(field(tiers[2][0].items[0], "result")).toBe("");
  });

  it("the key is the Workflows key", () => {
    expect(THREADS_KEY).toBe("halvex.desktop.threads.v1");
  });
});

describe("inbox", () => {
  it("lists the threads that need the user, newest first", () => {
    const inbox = inboxOf([
      thread("a", { status: "awaiting_approval", updatedAt: "2026-01-01T00:00:01Z" }),
      thread("b", {
        status: "failed",
        unread: false,
        lastError: "Proof check failed.",
        items: [item({ kind: "proof", ok: false, command: "npm test" })],
        updatedAt: "2026-01-01T00:00:04Z",
      }),
      thread("c", { status: "failed", unread: true, updatedAt: "2026-01-01T00:00:03Z" }),
      thread("d", { status: "idle", unread: true, updatedAt: "2026-01-01T00:00:02Z", agentId: "ag" }),
      thread("e", { status: "idle", unread: false }),
      thread("f", { status: "failed", unread: true, loopId: "loop" }),
      thread("g", { status: "failed", unread: false, lastError: "boom" }),
    ]);
    expect(inbox.map((e) => [e.id, e.kind, e.detail])).toEqual([
      ["b:proof", "proof_failed", "Proof failed: npm test"],
      ["c:failed", "failed", "Stopped with an error."],
      ["d:finished", "finished", "Finished — ready to read."],
      ["a:approval", "approval", "Plan ready — needs your yes."],
    ]);
    expect(inbox[2].agentId).toBe("ag");
  });
});

describe("workflowsReducer", () => {
  const base: WorkflowsState = {
    ...emptyWorkflowsState(),
    threads: [thread("t1", { unread: true, agentId: "a1" }), thread("t2", { projectId: "q" })],
    agents: [{ id: "a1", projectId: "p", name: "A", brief: "", permission: "acceptEdits", orchestration: "auto", hue: 1 }],
    routines: [{ id: "r1", agentId: "a1", name: "R", prompt: "", schedule: { kind: "interval", everyMinutes: 5 }, enabled: true }],
    prefs: { p: { dockOpen: true, dockTab: "files" } },
    ledger: { p: { "2026-01-01": 2 } },
    selectedThread: { p: "t1", "agent:a1": "t1", q: "t2" },
    selectedAgentId: "a1",
  };

  it("selecting a thread marks it read; marking a read thread changes nothing", () => {
    const out = workflowsReducer(base, { type: "SELECT_THREAD", scope: "x", id: "t1" });
    expect(out.threads[0].unread).toBe(false);
    expect(out.selectedThread.x).toBe("t1");
    expect(workflowsReducer(out, { type: "MARK_READ", id: "t1" })).toBe(out);
    expect(workflowsReducer(out, { type: "SELECT_THREAD", scope: "x" }).selectedThread).not.toHaveProperty("x");
  });

  it("deleting a workflow removes it and its routines and keeps its threads", () => {
    const out = workflowsReducer(base, { type: "DELETE_AGENT", id: "a1" });
    expect(out.agents).toEqual([]);
    expect(out.routines).toEqual([]);
    expect(out.threads[0].agentId).toBeUndefined();
    expect(out.selectedThread).toEqual({ p: "t1", q: "t2" });
    expect(out.selectedAgentId).toBeNull();
  });

  it("merges preference patches; an undefined key becomes absent", () => {
    const out = workflowsReducer(base, { type: "SET_PREFS", projectId: "p", patch: { dockTab: undefined, dockWidth: 400 } });
    expect(out.prefs.p).toEqual({ dockOpen: true, dockWidth: 400 });
    expect("dockTab" in out.prefs.p).toBe(false);
  });

  it("dropping a project removes its threads, workflows, routines, preferences, spend and selections", () => {
    const out = workflowsReducer(base, { type: "DROP_PROJECT", projectId: "p" });
    expect(out.threads.map((t) => t.id)).toEqual(["t2"]);
    expect(out).toMatchObject({ agents: [], routines: [], prefs: {}, ledger: {}, selectedThread: { q: "t2" }, selectedAgentId: null });
  });

  it("puts a new prompt first and replaces an existing one in place", () => {
    const p = (id: string, title: string) => ({ id, title, body: "b", projectId: null, createdAt: "" });
    let s = workflowsReducer(base, { type: "PUT_PROMPT", prompt: p("1", "one") });
    s = workflowsReducer(s, { type: "PUT_PROMPT", prompt: p("2", "two") });
    s = workflowsReducer(s, { type: "PUT_PROMPT", prompt: p("1", "uno") });
    expect(s.prompts.map((x) => [x.id, x.title])).toEqual([
      ["2", "two"],
      ["1", "uno"],
    ]);
    expect(workflowsReducer(s, { type: "DELETE_PROMPT", id: "2" }).prompts.map((x) => x.id)).toEqual(["1"]);
  });

  it("writes local dates as YYYY-MM-DD", () => {
    expect(localDateKey(new Date(2026, 0, 5, 23, 59))).toBe("2026-01-05");
  });
});
