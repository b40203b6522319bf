import { readFileSync } from "node:fs";
import path from "node:path";
import { budgetProblems } from "./size-budget.mjs";

const entry = { files: "assets/index-*.js", maxBytes: 160000, fixed: "Start-up." };
const scripts = (parts: unknown, maxBytes = 1000) => ({ entry, scripts: { files: "assets/*.js", maxBytes, parts } });

describe("size budget", () => {
  it("the budget in the tree says where every byte goes", () => {
    const budget = JSON.parse(readFileSync(path.join(process.cwd(), "size-budget.json"), "utf8"));
    expect(budgetProblems(budget)).toEqual([]);
  });

  it.each([
    [
      "parts that add up",
      scripts([
        { feature: "the views", cost: 980 },
        { feature: "headroom", cost: 20 },
      ]),
      [],
    ],
    [
      "a raise without a part",
      scripts(
        [
          { feature: "the views", cost: 980 },
          { feature: "headroom", cost: 20 },
        ],
        1200,
      ),
      ["allows 1200 bytes but its parts add up to 1000"],
    ],
    ["a part without a feature", scripts([{ feature: " ", cost: 1000 }]), ["part 1 names no feature"]],
    [
      "a part without a measured cost",
      scripts([{ feature: "the views", cost: 1000 }, { feature: "the dock" }]),
      ["part 2 (the dock) has no measured cost"],
    ],
    [
      "headroom past 3%",
      scripts([
        { feature: "the views", cost: 900 },
        { feature: "headroom", cost: 100 },
      ]),
      ["keeps 100 bytes of headroom"],
    ],
    ["a limit without parts", { entry, scripts: { files: "assets/*.js", maxBytes: 1000 } }, ["has no parts"]],
    ["a fixed limit with parts", { entry: { ...entry, parts: [{ feature: "x", cost: 160000 }] } }, ["is fixed, so it has no parts"]],
    ["no fixed entry limit", { scripts: scripts([{ feature: "the views", cost: 1000 }]).scripts }, ["entry script's limit is missing"]],
  ])("%s", (_what, budget, expected) => {
    const problems = budgetProblems(budget as Record<string, unknown>);
    expect(problems).toHaveLength(expected.length);
    expected.forEach((text, i) => expect(problems[i]).toContain(text));
  });
});
