import { describe, expect, it } from "vitest";
import { fuzzyFilter, fuzzyRank, fuzzyScore, prepareFuzzy } from "./fuzzy";

const score = (query: string, text: string) => fuzzyScore(query, text.toLowerCase(), text);

describe("fuzzyScore", () => {
  const cases: [string, string, number | null][] = [
    // A substring at a word start: 3·10 + 2·8 + 30 + 12 − 2.5, minus the length penalty 1.3.
    ["set", "Open Settings", 84.2],
    // The capital C of a camel-cased name is a word start: 22 + 20, minus 0.8.
    ["gc", "getCount", 41.2],
    // Lower-casing 'İ' lengthens the text, so capitals are no word starts: 'C' scores only as a letter.
    ["ic", "İstanbulCity", 10 + 12 - 0 + 10 - 8 - 1.3],
    // The whole text from its first character: 2·10 + 8 + 30 + 12 + 40 + 20, minus 0.2.
    ["ab", "ab", 129.8],
    // The word-start-preferring walk beats the plain one: 'b' of 'bar' rather than of 'abc'.
    ["fb", "fooabc bar", 10 + 12 + 10 + 12 - 6 - 1],
    // A gap costs at most 10.
    ["az", "a" + "x".repeat(30) + "z", 10 + 12 + 10 - 10 - 3.2],
    ["", "anything", 0],
    ["abcd", "abc", null],
    ["xa", "abc", null],
  ];
  it.each(cases)("%s in %s", (query, text, expected) => {
    const got = score(query, text);
    if (expected === null) expect(got).toBeNull();
    else expect(got).toBeCloseTo(expected, 6);
  });

  it("caps the length penalty at 20", () => {
    expect(score("a", "a" + "b".repeat(500))).toBeCloseTo(10 + 30 + 12 + 40 - 20, 6);
  });
});

describe("fuzzyFilter", () => {
  const items = ["Open Settings", "Switch to Code mode", "Reset layout", "settings.json", "assets"];
  const rank = (query: string, limit?: number) => fuzzyFilter(query, items, (s) => s, limit);

  it("ranks best first and drops what does not match", () => {
    expect(rank("set")).toEqual(["settings.json", "Open Settings", "assets", "Reset layout"]);
    expect(rank("zzz")).toEqual([]);
  });

  it("ignores blanks and case in the query", () => {
    expect(rank("op en SET")).toEqual(rank("opensettings"));
    expect(rank("SET")).toEqual(rank("set"));
  });

  it("keeps the given order for equal scores", () => {
    const twins = [{ id: "mode" }, { id: "project" }, { id: "other" }];
    expect(fuzzyFilter("co", twins, () => "Code").map((t) => t.id)).toEqual(["mode", "project", "other"]);
    expect(fuzzyFilter("", twins, () => "x").map((t) => t.id)).toEqual(["mode", "project", "other"]);
  });

  it.each([
    [2, 2],
    [2.9, 2],
    [-1, 0],
    [Infinity, 5],
    [NaN, 5],
    [undefined, 5],
  ])("limit %s returns %s", (limit, count) => {
    expect(rank("s", limit)).toHaveLength(count);
  });
});

describe("fuzzyRank over prepared items", () => {
  // Many near-equal names, so ties, word starts and camel case all take part in the order.
  const words = ["deploy", "Review", "api", "cacheWorker", "settings", "build-server", "docs"];
  const items = Array.from({ length: 600 }, (_, i) => `${words[i % 7]}-${words[(i * 3) % 7]} ${words[(i * 5) % 7]}${i % 13}`);
  const fresh = (query: string, limit?: number) => fuzzyFilter(query, items, (s) => s, limit);

  it("ranks as a fresh ranking does while a query is typed, corrected and typed again", () => {
    const prepared = prepareFuzzy(items, (s) => s);
    for (const query of ["d", "de", "dep", "dep l", "de", "s", "se", "sw", "s", "", "ap", "apic", "zz", "z", "c", "cw"]) {
      expect(fuzzyRank(query, prepared, 60)).toEqual(fresh(query, 60));
      expect(fuzzyRank(query, prepared)).toEqual(fresh(query));
    }
  });

  it("keeps the best few in the full ranking's order when the limit is small", () => {
    for (const query of ["e", "s", "rv"]) {
      const all = fresh(query);
      expect(all.length).toBeGreaterThan(40);
      expect(fresh(query, 10)).toEqual(all.slice(0, 10));
      expect(fresh(query, 1)).toEqual(all.slice(0, 1));
    }
  });
});
