import {
  applyLoopFields,
  goodWhenLine,
  loopFrom,
  loopsFromDocument,
  loopsReducer,
  newLoop,
  normaliseCriteria,
  type Loop,
  type LoopPass,
  type LoopsAction,
} from "./loops";
import { loopPassPrompt, outcomeNote, parseLoopVerdict, passPassed } from "./loopPasses";

const at = "2026-01-01T00:00:00.000Z";
const goal = (fields: Partial<Loop> = {}): Loop => ({ ...newLoop("lp_1", "p1", at), goal: "Make the tests pass", ...fields });

describe("criteria", () => {
  it("drops bullets, numbers and blank lines", () => {
    expect(normaliseCriteria("- a\n2) b\n\n• c")).toEqual(["a", "b", "c"]);
    expect(normaliseCriteria(["1. first", " * second "])).toEqual(["first", "second"]);
  });

  it("keeps twelve criteria of at most 300 characters", () => {
    const lines = Array.from({ length: 13 }, (_, i) => `${"x".repeat(400)}${i}`).join("\n");
    const out = normaliseCriteria(lines);
    expect(out).toHaveLength(12);
    expect(out[0]).toHaveLength(300);
  });
});

describe("stored goals", () => {
  it("migrates maxLoops and normalises every field", () => {
    const l = loopFrom({
      id: "lp_a",
      projectId: "p",
      goal: "g",
      maxLoops: 3,
      engine: "gpu",
      permission: "plan",
      pass: 2.7,
      passes: [{ n: 1 }, { verdict: "done" }],
    });
    expect(l).toMatchObject({ maxPasses: 4, engine: "claude", permission: "acceptEdits", pass: 2, status: "idle" });
    expect(l!.passes).toEqual([{ n: 1, verdict: "none", checkOk: null, met: null, at: "" }]);
    expect(loopFrom({ id: "lp_b", projectId: "p", goal: "g", pass: -1, maxPasses: 99 })).toMatchObject({ pass: 0, maxPasses: 50 });
  });

  it("stops a goal stored during its check and keeps one stored mid-pass running", () => {
    const [checking, working] = loopsFromDocument({
      loops: [
        { id: "a", projectId: "p", goal: "g", status: "running", phase: "checking" },
        { id: "b", projectId: "p", goal: "g", status: "running", phase: "working" },
        { id: "c", projectId: "p" },
      ],
    });
    expect(checking).toMatchObject({ status: "stopped", note: "Interrupted — Halvex closed during the check. Run it again to pick up." });
    expect(checking.phase).toBeUndefined();
    expect(working).toMatchObject({ status: "running", phase: "working" });
    expect(loopsFromDocument("nonsense")).toEqual([]);
  });

  it("applies the form's fields within their limits", () => {
    const l = applyLoopFields(
      goal(),
      { name: `  ${"n".repeat(70)}`, check: "  npm test  ", maxPasses: "lots", model: "", engine: "local", permission: "full" },
      at,
    );
    expect(l).toMatchObject({ name: "n".repeat(60), check: "npm test", maxPasses: 4, engine: "local", permission: "full" });
    expect(l.model).toBeUndefined();
    expect(applyLoopFields(goal(), { maxPasses: 0 }, at).maxPasses).toBe(1);
  });

  it.each([
    [[], "", "Good when the agent says the goal is met."],
    [["a"], "", "Good when its criterion is met."],
    [["a", "b"], "npm test", "Good when all 2 criteria are met and `npm test` exits 0."],
    [[], "npm test", "Good when `npm test` exits 0 and the agent calls it done."],
  ])("good-when line for %j and %j", (criteria, check, line) => {
    expect(goodWhenLine({ criteria, check })).toBe(line);
  });
});

describe("goal actions", () => {
  const NOW = "2026-02-02T10:00:00.000Z";
  const pass: LoopPass = { n: 1, verdict: "continue", checkOk: false, met: [false], at: NOW };
  const running: Partial<Loop> = { status: "running", phase: "working", pass: 1, threadId: "th_1" };
  /** Another project's goal that no action aimed at "lp_1" may touch. */
  const bystander = goal({ id: "lp_2", projectId: "p2", ...running });

  /** A goal before, an action, and the goal after it (every field not named is the default), or "same". */
  const rows: [string, Partial<Loop>, LoopsAction, Partial<Loop> | "same"][] = [
    [
      "the form's fields apply to a resting goal",
      {},
      { type: "EDIT", id: "lp_1", fields: { name: " Tests " }, now: NOW },
      { name: "Tests", updatedAt: NOW },
    ],
    ["a running goal keeps its fields", running, { type: "EDIT", id: "lp_1", fields: { name: "Tests" }, now: NOW }, "same"],
    ["a finished goal is read", { status: "passed", unread: true }, { type: "MARK_READ", id: "lp_1" }, { status: "passed" }],
    ["a goal read already stays as it is", { status: "passed" }, { type: "MARK_READ", id: "lp_1" }, "same"],
    [
      "a start begins pass 1 on the new thread and forgets the last run",
      { status: "exhausted", note: "Out of passes.", pass: 4, passes: [pass], threadId: "th_0", unread: true },
      { type: "START", id: "lp_1", threadId: "th_1", now: NOW },
      { ...running, updatedAt: NOW },
    ],
    ["the check of a pass runs", running, { type: "CHECKING", id: "lp_1" }, { ...running, phase: "checking" }],
    [
      "an evaluated pass is recorded",
      { ...running, phase: "checking" },
      { type: "RECORD_PASS", id: "lp_1", pass },
      { ...running, phase: "checking", passes: [pass], updatedAt: NOW },
    ],
    [
      "the next pass is worked",
      { ...running, phase: "checking", passes: [pass] },
      { type: "NEXT_PASS", id: "lp_1", pass: 2 },
      { ...running, pass: 2, passes: [pass] },
    ],
    [
      "a goal that ends unwatched waits to be read",
      running,
      { type: "END", id: "lp_1", status: "passed", note: "Done.", seen: false, now: NOW },
      { pass: 1, threadId: "th_1", status: "passed", note: "Done.", unread: true, updatedAt: NOW },
    ],
    [
      "a goal that ends while watched is read",
      running,
      { type: "END", id: "lp_1", status: "exhausted", note: "Out.", seen: true, now: NOW },
      { pass: 1, threadId: "th_1", status: "exhausted", note: "Out.", updatedAt: NOW },
    ],
    [
      "a stop is the user's own and never waits to be read",
      { ...running, unread: true },
      { type: "END", id: "lp_1", status: "stopped", note: "Stopped during pass 1.", seen: false, now: NOW },
      { pass: 1, threadId: "th_1", status: "stopped", note: "Stopped during pass 1.", updatedAt: NOW },
    ],
  ];

  it.each(rows)("%s", (_name, before, action, after) => {
    const state = [goal(before), bystander];
    const out = loopsReducer(state, action);
    if (after === "same") expect(out).toBe(state);
    else expect(out).toEqual([goal(after), bystander]);
  });

  it("an action on a goal that is gone changes nothing", () => {
    const state = [bystander];
    expect(loopsReducer(state, { type: "END", id: "lp_1", status: "failed", note: "x", seen: false, now: NOW })).toBe(state);
    expect(loopsReducer(state, { type: "START", id: "lp_1", threadId: "th_9", now: NOW })).toBe(state);
  });
});

describe("parseLoopVerdict", () => {
  it.each([
    ["no block", "All done, I think.", 0, { verdict: "none", met: null }],
    ["done", "Work.\nLOOP_STATUS: DONE", 0, { verdict: "done", met: null }],
    [
      "the last status wins",
      "LOOP_STATUS: DONE\nmore\nloop_status:\tcontinue — tests still flaky...",
      0,
      { verdict: "continue", reason: "tests still flaky...", met: null },
    ],
    ["a word that only begins with DONE", "LOOP_STATUS: DONEISH", 0, { verdict: "none", met: null }],
    ["dashes before the reason", "LOOP_STATUS: CONTINUE -- -- two left", 0, { verdict: "continue", reason: "two left", met: null }],
    ["criteria", "LOOP_CHECK: 1=PASS 2 = fail\nLOOP_STATUS: DONE", 2, { verdict: "done", met: [true, false] }],
    ["unmentioned and out-of-range criteria", "LOOP_CHECK: 1=PASS 3=PASS 0=PASS", 2, { verdict: "none", met: [true, false] }],
    ["the last check line", "LOOP_CHECK: 1=FAIL\nLOOP_CHECK: 1=PASS", 1, { verdict: "none", met: [true] }],
    ["a check line without criteria", "LOOP_CHECK: 1=PASS", 0, { verdict: "none", met: null }],
  ])("%s", (_name, text, count, expected) => {
    expect(parseLoopVerdict(text, count)).toEqual(expected);
  });
});

describe("pass decision and outcome", () => {
  const pass = (fields: object) => ({ n: 1, verdict: "none" as const, checkOk: null, met: null, at, ...fields });
  it.each([
    ["criterion 2 unmet though DONE", { verdict: "done", met: [true, false] }, false],
    ["both criteria without a status", { met: [true, true] }, true],
    ["check passed but CONTINUE", { verdict: "continue", checkOk: true }, false],
    ["check passed, no status", { checkOk: true }, true],
    ["check failed though DONE", { verdict: "done", checkOk: false }, false],
    ["no check, no criteria, DONE", { verdict: "done" }, true],
    ["no check, no criteria, nothing said", {}, false],
  ])("%s", (_name, fields, passed) => {
    expect(passPassed(pass(fields))).toBe(passed);
  });

  it.each([
    [{ n: 1 }, true, "Good after 1 pass."],
    [{ n: 4 }, false, "Ran 4 passes without the agent calling it done."],
    [
      { n: 2, verdict: "continue", checkOk: true, reason: "tests still flaky..." },
      false,
      "Not finished after 2 passes — tests still flaky.",
    ],
    [{ n: 3, checkOk: false }, false, "Still failing the check after 3 passes."],
    [{ n: 2, met: [true, false, false] }, false, "2 of 3 criteria unmet after 2 passes."],
  ])("note for %j", (fields, passed, note) => {
    expect(outcomeNote(pass(fields), passed)).toBe(note);
  });
});

describe("loopPassPrompt", () => {
  const withCriteria = goal({ criteria: ["a works", "b works"], check: "npm test", steps: " Run the suite. " });

  it("opens with the goal block and closes with the block the reply must end with", () => {
    const p = loopPassPrompt(withCriteria, 1, null);
    expect(p).toBe(
      [
        "You are running inside a Halvex loop: you work a pass, the criteria and the check decide whether the result is good, and you are called again until it is. This is pass 1 of up to 4.",
        "<goal>\nMake the tests pass\n</goal>",
        "<criteria>\nEvery one of these must be true before the goal counts as met.\n1. a works\n2. b works\n</criteria>",
        "<each_pass>\nRun the suite.\n</each_pass>",
        "<check>\nAfter each pass Halvex runs `npm test` in the project folder. It must exit 0.\n</check>",
        [
          "Nobody is watching this run, so don't ask questions — make the best call and keep going.",
          "End your reply with this block, and nothing after it:",
          "LOOP_CHECK: 1=PASS 2=PASS",
          "  — one verdict per criterion, in order, PASS or FAIL. Verify each; don't assume.",
          "LOOP_STATUS: DONE — when the goal is fully met",
          "LOOP_STATUS: CONTINUE — <one line saying what is still wrong> — when it isn't",
        ].join("\n"),
      ].join("\n\n"),
    );
  });

  it("continues with what still fails and the check's tail", () => {
    const last = {
      pass: { n: 1, verdict: "done" as const, checkOk: false, met: [true, false], reason: "almost", at },
      checkOutput: `${"x".repeat(7_000)}END`,
      checkTimedOut: true,
    };
    const p = loopPassPrompt(withCriteria, 2, last);
    expect(
      p.startsWith("Pass 2 of up to 4. The goal is not met yet — keep going.\n\n<still_failing>\n- b works\n</still_failing>\n\n"),
    ).toBe(true);
    expect(p).toContain("These are what stand between this and done. Fix them.\n\nYour last pass ended with: almost");
    expect(p).toContain('<check_output timed_out="true">\n… (1003 earlier characters trimmed)\n');
    expect(p).toContain("END\n</check_output>\n\nThe check failed. Fix what it reports.");
    expect(p).not.toContain("<goal>");
  });

  it("restates the goal on a fresh pass and notes a passing check", () => {
    const fresh = goal({ freshEachPass: true, check: "make" });
    const p = loopPassPrompt(fresh, 3, { pass: { n: 2, verdict: "none", checkOk: true, met: null, at } });
    expect(p).toContain("This is pass 3 of up to 4.\n\n<goal>");
    expect(p).toContain("Earlier passes already changed the working tree. Look at what is there before doing anything, and build on it.");
    expect(p).toContain("The check passed last time, but the goal was not called done. Finish what is left.");
    expect(p).not.toContain("LOOP_CHECK");
  });
});
