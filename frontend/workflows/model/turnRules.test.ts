import { nextRoutineRun, routineLabel } from "./routines";
import { composePrompt, reasoningNote, repairPrompt, shouldRepair, spendLedger, tailCut, type RepairFacts } from "./turnRules";

describe("routine schedules", () => {
  it.each([
    [
      "weekdays at 07:30 from a Saturday morning",
      { kind: "daily", time: "07:30", days: [1, 2, 3, 4, 5] },
      new Date(2026, 2, 7, 8, 0),
      new Date(2026, 2, 9, 7, 30),
    ],
    ["later the same day", { kind: "daily", time: "9:05", days: [] }, new Date(2026, 2, 7, 8, 0), new Date(2026, 2, 7, 9, 5)],
    [
      "tomorrow once today's time passed",
      { kind: "daily", time: "07:30", days: [] },
      new Date(2026, 2, 7, 7, 30),
      new Date(2026, 2, 8, 7, 30),
    ],
    ["every 2 minutes runs every 5", { kind: "interval", everyMinutes: 2 }, new Date(2026, 2, 7, 8, 0), new Date(2026, 2, 7, 8, 5)],
    ["every 90.7 minutes runs every 90", { kind: "interval", everyMinutes: 90.7 }, new Date(2026, 2, 7, 8, 0), new Date(2026, 2, 7, 9, 30)],
  ] as const)("%s", (_name, schedule, now, next) => {
    expect(nextRoutineRun(schedule as never, now)).toBe(next.toISOString());
  });

  it.each([["24:00"], ["7:5"], ["noon"], ["07:60"]])("a daily time of %j never fires", (time) => {
    expect(nextRoutineRun({ kind: "daily", time, days: [] }, new Date(2026, 2, 7))).toBeUndefined();
  });

  it("days outside the week are ignored", () => {
    expect(nextRoutineRun({ kind: "daily", time: "07:30", days: [7, -1] }, new Date(2026, 2, 7))).toBe(
      new Date(2026, 2, 7, 7, 30).toISOString(),
    );
  });

  it.each([
    [{ kind: "interval", everyMinutes: 90 }, "Every 90 minutes"],
    [{ kind: "interval", everyMinutes: 60 }, "Every hour"],
    [{ kind: "interval", everyMinutes: 120 }, "Every 2 hours"],
    [{ kind: "interval", everyMinutes: 1440 }, "Every day"],
    [{ kind: "interval", everyMinutes: 4320 }, "Every 3 days"],
    [{ kind: "daily", time: "07:30", days: [1, 2, 3, 4, 5] }, "Weekdays at 07:30"],
    [{ kind: "daily", time: "09:00", days: [] }, "Every day at 09:00"],
    [{ kind: "daily", time: "09:00", days: [0, 1, 2, 3, 4, 5, 6] }, "Every day at 09:00"],
    [{ kind: "daily", time: "18:15", days: [3, 1] }, "Mon Wed at 18:15"],
  ] as const)("labels %j as %j", (schedule, label) => {
    expect(routineLabel(schedule as never)).toBe(label);
  });
});

describe("turn rules", () => {
  it("adds a reasoning note only for local models without an effort switch", () => {
    expect(reasoningNote("claude", "opus", "high")).toBeNull();
    expect(reasoningNote("local", "gpt-oss-20b", "high")).toBeNull();
    expect(reasoningNote("local", "qwen", undefined)).toBeNull();
    expect(reasoningNote("local", "qwen", "low")).toBe(
      "Work quickly and directly. Do not deliberate at length — this is straightforward work.",
    );
    expect(reasoningNote("local", "qwen", "medium")).toBe("Think before acting, but keep the deliberation proportionate to the work.");
  });

  it("a resumed turn carries no brief, briefing or contract, but its note and context", () => {
    const prompt = composePrompt({
      text: "Go",
      resuming: true,
      agent: { name: "A", brief: "brief" },
      brain: "brain",
      contract: true,
      note: "Think.",
      context: ["<role>\nBUILDER\n</role>", "  ", 5],
    });
    expect(prompt).toBe("<reasoning_effort>\nThink.\n</reasoning_effort>\n\n<role>\nBUILDER\n</role>\n\nGo");
  });

  it("the repair prompt shows the tail of a long check output and says when it timed out", () => {
    const output = `${"a".repeat(10)}${"b".repeat(6_000)}`;
    const prompt = repairPrompt(2, "npm test", `  ${output}\n`, true);
    expect(prompt).toContain(`<check_output timed_out="true">\n… (10 earlier characters trimmed)\n${"b".repeat(6_000)}\n</check_output>`);
    expect(prompt.split("\n\n")).toHaveLength(5);
    expect(repairPrompt(1, "make", " \n", false)).toContain("<check_output>\n(no output)\n</check_output>");
    expect(tailCut("abc", 3)).toBe("abc");
  });

  const facts: RepairFacts = {
    allowRepair: true,
    passed: false,
    stale: false,
    factory: false,
    status: "idle",
    attempts: 0,
    budgetReached: false,
  };
  it.each([
    [{}, true],
    [{ attempts: 2 }, true],
    [{ attempts: 3 }, false],
    [{ passed: true }, false],
    [{ stale: true }, false],
    [{ factory: true }, false],
    [{ status: "awaiting_approval" as const }, false],
    [{ budgetReached: true }, false],
    [{ allowRepair: false }, false],
    [{ status: "failed" as const }, true],
  ])("repair with %j: %s", (patch, repair) => {
    expect(shouldRepair({ ...facts, ...patch })).toBe(repair);
  });

  it("keeps a project's 89 latest earlier days beside today", () => {
    const entry = Object.fromEntries(Array.from({ length: 95 }, (_, i) => [`2026-01-${String(i).padStart(3, "0")}`, 1]));
    const ledger = spendLedger({ p: entry, q: { "2026-01-01": 2 } }, "p", 0.5, "2026-12-17");
    expect(Object.keys(ledger.p)).toHaveLength(90);
    expect(ledger.p["2026-12-17"]).toBe(0.5);
    expect(ledger.p["2026-01-000"]).toBeUndefined();
    expect(ledger.q).toEqual({ "2026-01-01": 2 });
    expect(spendLedger(ledger, "p", 0.25, "2026-12-17").p["2026-12-17"]).toBe(0.75);
  });
});
