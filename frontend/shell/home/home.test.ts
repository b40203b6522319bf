import { describe, expect, it } from "vitest";
import { countWord, greeting, homeSubtitle, liveTerminalsByProject, NO_PROJECTS_TEXT } from "./summary";
import { foldUsage, formatCost, formatTokens, usagePeriods, type DailyUsage } from "./usage";

const row = (day: string, inputTokens: number, outputTokens: number, extra: Partial<DailyUsage> = {}): DailyUsage => ({
  day,
  inputTokens,
  outputTokens,
  cacheCreationTokens: 0,
  cacheReadTokens: 0,
  costUsd: 0,
  ...extra,
});

describe("home summary", () => {
  it.each([
    [4, "Working late"],
    [5, "Good morning"],
    [11, "Good morning"],
    [12, "Good afternoon"],
    [17, "Good afternoon"],
    [18, "Good evening"],
  ])("greets at %i o'clock with %s", (hour, text) => expect(greeting(hour)).toBe(text));

  it.each([
    [1, "thing", "1 thing"],
    [2, "thing", "2 things"],
    [0, "agent", "0 agents"],
  ])("counts %i %s", (n, word, text) => expect(countWord(n, word)).toBe(text));

  const base = { projects: 2, liveTerminals: 0, liveProjects: 0, agentsWorking: 0, waiting: 0 };
  const now = Date.parse("2026-03-10T12:00:00Z");
  const latest = { name: "alpha", lastOpenedAt: "2026-03-10T11:55:00Z" };
  it.each([
    ["no projects", { ...base, projects: 0, waiting: 3 }, null, NO_PROJECTS_TEXT],
    ["one waiting, no agent", { ...base, waiting: 1 }, latest, "1 thing waiting on you."],
    [
      "waiting and working",
      { ...base, waiting: 2, agentsWorking: 1, liveTerminals: 4 },
      latest,
      "2 things waiting on you · 1 agent working.",
    ],
    ["live sessions", { ...base, liveTerminals: 2, liveProjects: 1, agentsWorking: 3 }, latest, "2 sessions live across 1 project."],
    ["idle", base, latest, "Pick up where you left off in alpha — 5m ago."],
  ])("subtitle when %s", (_name, counts, last, text) => expect(homeSubtitle(counts, last, now)).toBe(text));

  it("counts every terminal but the exited ones as live, a failed start included", () => {
    const live = liveTerminalsByProject([
      { projectId: "a", status: "running" },
      { projectId: "a", status: "failed" },
      { projectId: "a", status: "exited" },
      { projectId: "b", status: "exited" },
      { projectId: "c", status: "starting" },
    ]);
    expect([...live]).toEqual([
      ["a", 2],
      ["c", 1],
    ]);
  });
});

describe("usage grouping", () => {
  // Wednesday 7 January 2026: the current week began Monday 5 January, across the year boundary.
  const now = Date.parse("2026-01-07T15:00:00Z");

  it("makes 12 weeks starting on Mondays and 6 months, oldest first, keyed in UTC", () => {
    const weeks = usagePeriods("week", now, "en-US");
    expect(weeks).toHaveLength(12);
    expect(weeks[11]).toMatchObject({ key: "2026-01-05", label: "Jan 5" });
    expect(weeks[10].key).toBe("2025-12-29");
    expect(weeks[0].key).toBe("2025-10-20");
    const months = usagePeriods("month", now, "en-US");
    expect(months.map((m) => m.key)).toEqual(["2025-08", "2025-09", "2025-10", "2025-11", "2025-12", "2026-01"]);
    expect(months.map((m) => m.label)).toEqual(["Aug", "Sep", "Oct", "Nov", "Dec", "Jan"]);
  });

  it("folds a Sunday into the week that began the Monday before, and drops rows outside the periods", () => {
    const rows = [
      row("2026-01-04", 100, 50, { costUsd: 0.5, cacheReadTokens: 7 }), // Sunday: week of Mon 29 Dec
      row("2025-12-29", 10, 0, { cacheCreationTokens: 3 }),
      row("2026-01-05", 1, 1),
      row("2026-01-05", 0, 0),
      row("2025-01-01", 999, 999), // far outside
    ];
    const sum = foldUsage(rows, "week", now, "en-US");
    const byKey = Object.fromEntries(sum.periods.map((p) => [p.key, p]));
    expect(byKey["2025-12-29"]).toMatchObject({ input: 110, output: 50, total: 160 });
    expect(byKey["2026-01-05"]).toMatchObject({ input: 1, output: 1, total: 2 });
    expect(sum).toMatchObject({ input: 111, output: 51, total: 162, cached: 10, cost: 0.5, activeDays: 3 });

    const months = foldUsage(rows, "month", now, "en-US");
    expect(months.periods.find((p) => p.key === "2025-12")!.total).toBe(10);
    expect(months.periods.find((p) => p.key === "2026-01")!.total).toBe(152);
  });

  it("counts cached-only usage as no usage", () => {
    const sum = foldUsage([row("2026-01-06", 0, 0, { cacheReadTokens: 5000, costUsd: 0.2 })], "week", now);
    expect(sum.total).toBe(0);
    expect(sum.activeDays).toBe(0);
  });

  it.each([
    [999, "999"],
    [1_500, "1.5K"],
    [15_000, "15K"],
    [1_500_000, "1.5M"],
    [12_500_000, "13M"],
  ])("reads %i tokens as %s", (n, text) => expect(formatTokens(n)).toBe(text));

  it.each([
    [0, "$0"],
    [-1, "$0"],
    [0.004, "<$0.01"],
    [12.34, "$12.34"],
    [1234.5, "$1,235"],
  ])("reads a cost of %f as %s", (usd, text) => expect(formatCost(usd, "en-US")).toBe(text));
});
