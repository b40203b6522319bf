import type { Leg, OrchestrationRun, Review } from "./roles";
import type { NoticeItem, ProofItem, Thread, UserItem } from "./thread";
import type { ThreadAction } from "./threadActions";
import { emptyWorkflowsState, workflowsReducer, type WorkflowsState } from "./threadsState";
import { INTERRUPTED_TEXT, UNFINISHED_TEXT } from "./transcript";
import { PROOF_FAILED } from "./turnRules";

const T0 = "2026-01-01T00:00:00.000Z";
const NOW = "2026-02-02T10:00:00.000Z";
const newId = (prefix: string) => `${prefix}_new`;

function thread(fields: Partial<Thread> = {}): Thread {
  return {
    id: "t1",
    projectId: "p",
    title: "New thread",
    permission: "acceptEdits",
    status: "idle",
    items: [],
    unread: false,
    usage: { inputTokens: 0, outputTokens: 0, costUsd: 0, turns: 0 },
    createdAt: T0,
    updatedAt: T0,
    ...fields,
  };
}

const user = (text: string, id = "ti_u"): UserItem => ({ id, at: NOW, kind: "user", text });
const notice = (tone: NoticeItem["tone"], text: string): NoticeItem => ({ id: "ti_new", at: NOW, kind: "notice", tone, text });
const proof = (ok: boolean): ProofItem => ({
  id: "ti_p",
  at: NOW,
  kind: "proof",
  ok,
  command: "npm test",
  output: "",
  durationMs: 5,
  timedOut: false,
});
const say = (text: string, session: string) => ({ type: "assistant", message: { content: [{ type: "text", text }] }, session_id: session });

const run = (fields: Partial<OrchestrationRun> = {}): Thread["orchestration"] =>
  ({
    level: "complex",
    choice: "auto",
    classification: { level: "complex" },
    phase: "building",
    rounds: 0,
    escalations: 0,
    reviews: [],
    legs: [],
    startedAt: T0,
    ...fields,
  }) as never;
const leg: Leg = {
  role: "builder",
  provider: "claude",
  model: "",
  engine: "claude",
  startedAt: T0,
  endedAt: NOW,
  ok: true,
  inputTokens: 10,
  outputTokens: 5,
  costUsd: 0.02,
};
const review: Review = { verdict: "changes", summary: "Missing a test.", notes: ["add one"] };

/** Another thread, busy with a run of the same id, that no action aimed at "t1" may touch. */
const bystander = thread({ id: "t2", status: "running", runId: "r1", title: "Other" });

/** A thread before, an action, and the thread after it (whole: every field not named is the default), or "same" for an untouched state. */
type Row = [string, Partial<Thread>, ThreadAction, Partial<Thread> | "same"];

const running = { status: "running", runId: "r1" } as const;

const rows: Row[] = [
  [
    "a rename keeps the trimmed title and marks it the user's",
    {},
    { type: "RENAME_THREAD", id: "t1", title: "  Fix it  " },
    { title: "Fix it", titleCustom: true },
  ],
  ["a blank rename changes nothing", { title: "Old" }, { type: "RENAME_THREAD", id: "t1", title: "   " }, "same"],
  ["a long rename is cut", {}, { type: "RENAME_THREAD", id: "t1", title: "x".repeat(200) }, { title: "x".repeat(120), titleCustom: true }],
  ["a permission is set", {}, { type: "SET_THREAD_PERMISSION", id: "t1", permission: "plan" }, { permission: "plan" }],
  ["a model is set", {}, { type: "SET_THREAD_MODEL", id: "t1", model: "opus" }, { model: "opus" }],
  ["an empty model goes back to the default", { model: "opus" }, { type: "SET_THREAD_MODEL", id: "t1", model: "" }, {}],
  ["a level is chosen", {}, { type: "SET_THREAD_ORCHESTRATION", id: "t1", choice: "complex" }, { orchestrationChoice: "complex" }],
  ["the engine it already has changes nothing", { model: "opus" }, { type: "SET_THREAD_ENGINE", id: "t1", engine: "claude" }, "same"],
  [
    "another engine drops the model and the sessions",
    { model: "opus", sessionId: "s1", sessionByRole: { builder: "b1" } },
    { type: "SET_THREAD_ENGINE", id: "t1", engine: "local" },
    { engine: "local" },
  ],
  ["no engine is the default one", { engine: "local", model: "qwen" }, { type: "SET_THREAD_ENGINE", id: "t1", engine: undefined }, {}],
  ["an item joins the transcript", {}, { type: "ADD_ITEM", id: "t1", item: user("hi"), now: NOW }, { items: [user("hi")], updatedAt: NOW }],

  // An agent turn
  [
    "a first turn titles the thread, shows the message and clears the last error",
    { lastError: "old", unread: true, repairAttempts: 2 },
    {
      type: "START_TURN",
      id: "t1",
      runId: "r9",
      permission: "plan",
      repair: false,
      user: user("Fix the build"),
      titleText: "Fix the build\nplease",
      now: NOW,
    },
    {
      title: "Fix the build",
      status: "running",
      runId: "r9",
      runPermission: "plan",
      repairAttempts: 0,
      items: [user("Fix the build")],
      updatedAt: NOW,
    },
  ],
  [
    "a repair turn keeps its count, the user's title and a message shown already",
    { title: "Mine", titleCustom: true, repairAttempts: 2 },
    { type: "START_TURN", id: "t1", runId: "r9", permission: "acceptEdits", repair: true, user: null, titleText: "Repair", now: NOW },
    { title: "Mine", titleCustom: true, status: "running", runId: "r9", runPermission: "acceptEdits", repairAttempts: 2, updatedAt: NOW },
  ],
  [
    "a later turn keeps the title of the first",
    { title: "First", items: [user("First")] },
    {
      type: "START_TURN",
      id: "t1",
      runId: "r9",
      permission: "full",
      repair: false,
      user: user("Second", "ti_2"),
      titleText: "Second",
      now: NOW,
    },
    {
      title: "First",
      items: [user("First"), user("Second", "ti_2")],
      status: "running",
      runId: "r9",
      runPermission: "full",
      repairAttempts: 0,
      updatedAt: NOW,
    },
  ],
  [
    "lines of a run the thread has left are dropped",
    { status: "running", runId: "r2" },
    { type: "FOLD_LINES", id: "t1", runId: "r1", lines: [say("Hi", "s9")], newId, now: NOW },
    "same",
  ],
  [
    "lines fold into the transcript and the thread's session",
    running,
    { type: "FOLD_LINES", id: "t1", runId: "r1", lines: [say("Hello", "s9")], newId, now: NOW },
    { ...running, sessionId: "s9", items: [{ id: "ti_new", at: NOW, kind: "assistant", text: "Hello" }], updatedAt: NOW },
  ],
  [
    "a stage keeps its own session apart from the thread's",
    { ...running, sessionId: "s1", sessionByRole: { builder: "b1" } },
    { type: "FOLD_LINES", id: "t1", runId: "r1", role: "architect", lines: [say("Plan", "a1")], newId, now: NOW },
    {
      ...running,
      sessionId: "s1",
      sessionByRole: { builder: "b1", architect: "a1" },
      items: [{ id: "ti_new", at: NOW, kind: "assistant", text: "Plan" }],
      updatedAt: NOW,
    },
  ],
  [
    "the end of another run changes nothing",
    { status: "running", runId: "r2" },
    { type: "FINISH_RUN", id: "t1", runId: "r1", end: { ok: true }, seen: false, newId, now: NOW },
    "same",
  ],
  [
    "a plan turn that ends well waits for approval, unread when unseen",
    { ...running, runPermission: "plan" },
    { type: "FINISH_RUN", id: "t1", runId: "r1", end: { ok: true }, seen: false, newId, now: NOW },
    { status: "awaiting_approval", unread: true, updatedAt: NOW },
  ],
  [
    "a stage's plan turn rests idle, read while seen",
    { ...running, runPermission: "plan", unread: true },
    { type: "FINISH_RUN", id: "t1", runId: "r1", end: { ok: true }, seen: true, roleTurn: true, newId, now: NOW },
    { status: "idle", unread: false, updatedAt: NOW },
  ],
  [
    "a failed run ends failed with its error in the transcript",
    running,
    { type: "FINISH_RUN", id: "t1", runId: "r1", end: { ok: false, error: "boom" }, seen: false, newId, now: NOW },
    { status: "failed", lastError: "boom", unread: true, items: [notice("error", "boom")], updatedAt: NOW },
  ],
  [
    "a failure without a reason says the agent stopped",
    running,
    { type: "FINISH_RUN", id: "t1", runId: "r1", end: { ok: false, error: null }, seen: true, newId, now: NOW },
    { status: "failed", lastError: UNFINISHED_TEXT, items: [notice("error", UNFINISHED_TEXT)], updatedAt: NOW },
  ],
  [
    "a cancelled run rests idle and says it stopped",
    { ...running, unread: true },
    { type: "FINISH_RUN", id: "t1", runId: "r1", end: { cancelled: true }, seen: false, newId, now: NOW },
    { status: "idle", unread: true, items: [notice("info", "Stopped.")], updatedAt: NOW },
  ],
  [
    "a stop with no run in flight ends the turn at once",
    { status: "running" },
    { type: "STOP_RUN", id: "t1", runId: undefined, newId, now: NOW },
    { status: "idle", items: [notice("info", "Stopped.")], updatedAt: NOW },
  ],
  [
    "a stop after the thread moved to another run changes nothing",
    { status: "running", runId: "r2" },
    { type: "STOP_RUN", id: "t1", runId: "r1", newId, now: NOW },
    "same",
  ],
  ["a stop of a thread at rest changes nothing", { runId: "r1" }, { type: "STOP_RUN", id: "t1", runId: "r1", newId, now: NOW }, "same"],

  // The project's check
  [
    "a passing check joins the transcript and waits to be read",
    {},
    { type: "RECORD_PROOF", id: "t1", proof: proof(true), repairAttempt: null, seen: false },
    { items: [proof(true)], unread: true, updatedAt: NOW },
  ],
  [
    "a failing check with no repair fails the thread",
    {},
    { type: "RECORD_PROOF", id: "t1", proof: proof(false), repairAttempt: null, seen: true },
    { items: [proof(false)], status: "failed", lastError: PROOF_FAILED, updatedAt: NOW },
  ],
  [
    "a failing check with a repair to follow counts it and tells no one yet",
    { repairAttempts: 1 },
    { type: "RECORD_PROOF", id: "t1", proof: proof(false), repairAttempt: 2, seen: false },
    { items: [proof(false)], repairAttempts: 2, updatedAt: NOW },
  ],
  [
    "a failing check keeps a plan waiting for approval",
    { status: "awaiting_approval" },
    { type: "RECORD_PROOF", id: "t1", proof: proof(false), repairAttempt: null, seen: false },
    { status: "awaiting_approval", items: [proof(false)], unread: true, updatedAt: NOW },
  ],
  [
    "repairs that end with the check failing fail the thread",
    { repairAttempts: 3 },
    { type: "PROOF_FAILED", id: "t1", seen: false, now: NOW },
    { repairAttempts: 3, status: "failed", lastError: PROOF_FAILED, unread: true, updatedAt: NOW },
  ],
  [
    "a routine's thread that failed on its own only waits to be read",
    { status: "failed", lastError: "boom" },
    { type: "ROUTINE_FAILED", id: "t1", error: "No budget", seen: false, newId, now: NOW },
    { status: "failed", lastError: "boom", unread: true },
  ],
  [
    "a routine's refused request fails its thread with the reason",
    {},
    { type: "ROUTINE_FAILED", id: "t1", error: "No budget", seen: true, newId, now: NOW },
    { status: "failed", lastError: "No budget", unread: true, items: [notice("error", "No budget")], updatedAt: NOW },
  ],

  // A staged run
  [
    "a staged request shows the message and reads as working",
    { lastError: "old", unread: true },
    { type: "START_REQUEST", id: "t1", user: user("Add a flag"), titleText: "Add a flag", now: NOW },
    { title: "Add a flag", items: [user("Add a flag")], status: "running", updatedAt: NOW },
  ],
  ["the stages begin", {}, { type: "BEGIN_STAGES", id: "t1", run: run() as never }, { orchestration: run() }],
  ["a thread without a staged run takes no stage change", {}, { type: "UPDATE_STAGES", id: "t1", patch: { phase: "fixing" } }, "same"],
  [
    "a stage sets the run's fields",
    { orchestration: run() },
    { type: "UPDATE_STAGES", id: "t1", patch: { phase: "fixing", rounds: 1 } },
    { orchestration: run({ phase: "fixing", rounds: 1 }) },
  ],
  ["a stage's turn is recorded", { orchestration: run() }, { type: "ADD_LEG", id: "t1", leg }, { orchestration: run({ legs: [leg] }) }],
  [
    "a review is recorded",
    { orchestration: run({ phase: "reviewing" }) },
    { type: "ADD_REVIEW", id: "t1", review },
    { orchestration: run({ phase: "reviewing", reviews: [review] }) },
  ],
  [
    "the proof gate of a build reads as checking",
    { orchestration: run({ phase: "fixing" }) },
    { type: "STAGE_CHECKING", id: "t1" },
    { orchestration: run({ phase: "checking" }) },
  ],
  ["a review is not taken for a check", { orchestration: run({ phase: "reviewing" }) }, { type: "STAGE_CHECKING", id: "t1" }, "same"],
  [
    "a plan to approve waits to be read when unseen",
    running,
    { type: "AWAIT_APPROVAL", id: "t1", seen: false, now: NOW },
    { runId: "r1", status: "awaiting_approval", unread: true, updatedAt: NOW },
  ],
  [
    "an approved plan goes on working",
    { status: "awaiting_approval" },
    { type: "APPROVAL_ANSWERED", id: "t1", yes: true, now: NOW },
    { status: "running", updatedAt: NOW },
  ],
  [
    "a refused plan rests",
    { status: "awaiting_approval" },
    { type: "APPROVAL_ANSWERED", id: "t1", yes: false, now: NOW },
    { status: "idle", updatedAt: NOW },
  ],
  ["between stages a resting thread reads as working", {}, { type: "KEEP_WORKING", id: "t1" }, { status: "running" }],
  ["between stages a working thread is left alone", running, { type: "KEEP_WORKING", id: "t1" }, "same"],
  [
    "a staged run that broke off fails its working thread",
    { status: "running" },
    { type: "STAGES_CRASHED", id: "t1", error: "boom", now: NOW },
    { status: "failed", lastError: "boom", updatedAt: NOW },
  ],
  ["a staged run that broke off leaves a resting thread alone", {}, { type: "STAGES_CRASHED", id: "t1", error: "boom", now: NOW }, "same"],
  [
    "a failed staged run ends its run and its thread, unread when unseen",
    { status: "running", orchestration: run() },
    { type: "END_STAGES", id: "t1", status: "failed", note: "No specification.", rested: "idle", seen: false, now: NOW },
    {
      status: "failed",
      lastError: "No specification.",
      unread: true,
      updatedAt: NOW,
      orchestration: run({ phase: "failed", note: "No specification.", endedAt: NOW }),
    },
  ],
  [
    "a stopped staged run rests its working thread",
    { status: "running", orchestration: run() },
    { type: "END_STAGES", id: "t1", status: "stopped", note: "Stopped.", rested: "idle", seen: false, now: NOW },
    { status: "idle", updatedAt: NOW, orchestration: run({ phase: "stopped", note: "Stopped.", endedAt: NOW }) },
  ],
  [
    "a done staged run rests as its last turn left it",
    { status: "running", orchestration: run({ phase: "reviewing" }) },
    { type: "END_STAGES", id: "t1", status: "done", note: "", rested: "failed", seen: false, now: NOW },
    { status: "failed", orchestration: run({ phase: "done", note: "", endedAt: NOW }) },
  ],
  [
    "a done staged run leaves a turn in flight running",
    { ...running, orchestration: run() },
    { type: "END_STAGES", id: "t1", status: "done", note: "", rested: "idle", seen: false, now: NOW },
    { ...running, orchestration: run({ phase: "done", note: "", endedAt: NOW }) },
  ],
  [
    "a run that has ended keeps its end",
    { orchestration: run({ phase: "stopped", note: "Stopped.", endedAt: T0 }) },
    { type: "END_STAGES", id: "t1", status: "done", note: "", rested: "idle", seen: false, now: NOW },
    "same",
  ],
];

describe("thread actions", () => {
  it.each(rows)("%s", (_name, before, action, after) => {
    const state: WorkflowsState = { ...emptyWorkflowsState(), threads: [thread(before), bystander] };
    const out = workflowsReducer(state, action);
    if (after === "same") expect(out).toBe(state);
    else expect(out.threads).toEqual([thread(after), bystander]);
  });

  it("an action on a thread that is gone changes nothing", () => {
    const state: WorkflowsState = { ...emptyWorkflowsState(), threads: [bystander] };
    const actions: ThreadAction[] = [
      { type: "FINISH_RUN", id: "gone", runId: "r1", end: { ok: true }, seen: false, newId, now: NOW },
      { type: "RENAME_THREAD", id: "gone", title: "x" },
      { type: "END_STAGES", id: "gone", status: "failed", note: "x", rested: "idle", seen: false, now: NOW },
    ];
    for (const action of actions) expect(workflowsReducer(state, action)).toBe(state);
  });

  it("after a restart, only threads still on the run they had at load and not in flight end interrupted", () => {
    const threads = [
      thread({ id: "gone", ...running }),
      thread({ id: "live", status: "running", runId: "r2" }),
      thread({ id: "moved", status: "running", runId: "r4" }),
      thread({ id: "noRun", status: "running" }),
      thread({ id: "later", status: "running", runId: "r5" }),
    ];
    const state: WorkflowsState = { ...emptyWorkflowsState(), threads };
    const out = workflowsReducer(state, {
      type: "MARK_INTERRUPTED",
      atLoad: [{ id: "gone", runId: "r1" }, { id: "live", runId: "r2" }, { id: "moved", runId: "r3" }, { id: "noRun" }],
      // Runs started after the load are live even where the answer of the runs in flight predates them.
      active: ["r2"],
      newId,
      now: NOW,
    });
    const interrupted: Partial<Thread> = {
      status: "failed",
      lastError: INTERRUPTED_TEXT,
      unread: true,
      items: [notice("error", INTERRUPTED_TEXT)],
      updatedAt: NOW,
    };
    expect(out.threads).toEqual([
      thread({ id: "gone", ...interrupted }),
      threads[1],
      threads[2],
      thread({ id: "noRun", ...interrupted }),
      threads[4],
    ]);
    expect(workflowsReducer(out, { type: "MARK_INTERRUPTED", atLoad: [], active: [], newId, now: NOW })).toBe(out);
  });

  it("on load, staged runs left active end failed and ended ones stay", () => {
    const threads = [
      thread({ id: "a", orchestration: run({ phase: "reviewing" }) }),
      thread({ id: "b", orchestration: run({ phase: "awaiting_approval" }) }),
      thread({ id: "c" }),
    ];
    const state: WorkflowsState = { ...emptyWorkflowsState(), threads };
    const out = workflowsReducer(state, { type: "END_INTERRUPTED_STAGES", note: INTERRUPTED_TEXT, now: NOW });
    expect(out.threads).toEqual([
      thread({ id: "a", orchestration: run({ phase: "failed", note: INTERRUPTED_TEXT, endedAt: NOW }) }),
      threads[1],
      threads[2],
    ]);
    expect(workflowsReducer(out, { type: "END_INTERRUPTED_STAGES", note: INTERRUPTED_TEXT, now: NOW })).toBe(out);
  });
});
