import { describe, expect, it } from "vitest";
import { detectCheckCommands, formatCheckDuration, packageScripts, readCapInput, spendDays } from "./proofGate";

const pkg = (scripts: unknown) => JSON.stringify({ name: "x", scripts });

describe("packageScripts", () => {
  it.each([
    [
      "an object of scripts",
      pkg({ test: "vitest", build: "vite build" }),
      [
        ["test", "vitest"],
        ["build", "vite build"],
      ],
    ],
    ["a byte-order mark first", `\uFEFF${pkg({ lint: "eslint ." })}`, [["lint", "eslint ."]]],
    ["scripts as a list", pkg(["test"]), []],
    ["no scripts member", JSON.stringify({ name: "x" }), []],
    ["a top level that is a list", "[1,2]", []],
    ["invalid JSON", "{ scripts: ", []],
    ["non-text commands", pkg({ test: 1, lint: "eslint" }), [["lint", "eslint"]]],
  ])("reads %s", (_, text, expected) => {
    expect([...packageScripts(text)]).toEqual(expected);
  });

  it("skips a script named __proto__ without touching any prototype", () => {
    const scripts = packageScripts('{"scripts":{"__proto__":"evil","test":"t"}}');
    expect([...scripts]).toEqual([["test", "t"]]);
    expect(({} as Record<string, unknown>).evil).toBeUndefined();
  });
});

describe("detectCheckCommands", () => {
  it("offers the package's checks in a fixed order, then the tool of each manifest", () => {
    const text = pkg({ build: "b", lint: "l", test: "t", dev: "d" });
    expect(detectCheckCommands(text, ["package.json", "Cargo.toml"])).toEqual(["npm test", "npm run lint", "npm run build", "cargo test"]);
  });

  it.each([
    [null, ["pyproject.toml", "GO.MOD"], ["pytest", "go test ./..."]],
    [pkg({ typecheck: "tsc" }), [], ["npm run typecheck"]],
    ["not json", ["README.md"], []],
    [pkg(["test"]), ["cargo.toml"], ["cargo test"]],
  ])("from %j and %j suggests %j", (text, files, expected) => {
    expect(detectCheckCommands(text, files)).toEqual(expected);
  });
});

describe("formatCheckDuration", () => {
  it.each([
    [-5, "0 ms"],
    [999, "999 ms"],
    [1500, "1.5 s"],
    [59_940, "59.9 s"],
    [61_000, "1m 1s"],
    [119_600, "2m 0s"],
    [3_725_000, "62m 5s"],
  ])("%d ms reads %s", (ms, text) => {
    expect(formatCheckDuration(ms)).toBe(text);
  });
});

describe("readCapInput", () => {
  it.each([
    ["12.345", { kind: "set", cap: 12.35, text: "12.35", note: "Rounded to the cent — $12.35 is set." }],
    ["50000", { kind: "set", cap: 10000, text: "10000", note: "The cap is at most $10000.00 — $10000.00 is set." }],
    ["99999999", { kind: "set", cap: 10000, text: "10000", note: "The cap is at most $10000.00 — $10000.00 is set." }],
    [" 7 ", { kind: "set", cap: 7, text: "7", note: null }],
    ["0", { kind: "set", cap: null, text: "", note: null }],
    ["0.001", { kind: "set", cap: null, text: "", note: "Less than a cent — no cap is set." }],
    ["", { kind: "clear" }],
    ["   ", { kind: "clear" }],
    ["-5", { kind: "invalid" }],
    ["abc", { kind: "invalid" }],
    ["Infinity", { kind: "invalid" }],
  ])("%j", (raw, expected) => {
    expect(readCapInput(raw)).toEqual(expected);
  });
});

describe("spendDays", () => {
  it("lists fourteen local days ending today, counting bad amounts as nothing", () => {
    const now = new Date(2026, 2, 30, 0, 30);
    const days = spendDays({ "2026-03-30": 2.5, "2026-03-17": 1, "2026-03-16": 9, "2026-03-20": -3, "2026-03-21": "x" }, now);
    expect(days).toHaveLength(14);
    expect(days[0].key).toBe("2026-03-17");
    expect(days[13].key).toBe("2026-03-30");
    expect(days.map((d) => d.amount)).toEqual([1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2.5]);
    expect(new Set(days.map((d) => d.key)).size).toBe(14);
  });
});
