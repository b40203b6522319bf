import { describe, expect, it } from "vitest";
import {
  blankDiffText,
  branchLabel,
  changeLetter,
  changeTone,
  classifyDiffLines,
  diffKey,
  groupChanges,
  isBinaryDiff,
  reconcileSelection,
  splitChangePath,
  splitDiffLines,
  toggleSelection,
  unstagePaths,
} from "./changes";
import type { GitChange } from "./gitChange";

const change = (path: string, index: string, worktree: string, from: string | null = null): GitChange => ({ path, index, worktree, from });

const editedAgain = change("src/app.ts", "M", "M");
const stagedOnly = change("README.md", "A", " ");
const unstagedOnly = change("lib/x.c", " ", "D");
const untracked = change("notes.txt", "?", "?");
const renamed = change("new/name.ts", "R", " ", "old/name.ts");
const list = [editedAgain, stagedOnly, unstagedOnly, untracked, renamed];

describe("groupChanges", () => {
  it("puts a file edited after staging in both groups and an untracked file only in Changes", () => {
    const groups = groupChanges(list);
    expect(groups.staged.map((c) => c.path)).toEqual(["src/app.ts", "README.md", "new/name.ts"]);
    expect(groups.changes.map((c) => c.path)).toEqual(["src/app.ts", "lib/x.c", "notes.txt"]);
  });

  it.each([
    [untracked, "changes", "?", "add"],
    [editedAgain, "staged", "M", "mod"],
    [stagedOnly, "staged", "A", "add"],
    [unstagedOnly, "changes", "D", "del"],
    [change("c.txt", "U", "U"), "changes", "U", "del"],
  ] as const)("gives %j in %s the letter %s and tone %s", (c, group, letter, tone) => {
    expect(changeLetter(c, group)).toBe(letter);
    expect(changeTone(letter)).toBe(tone);
  });
});

describe("selection after a refresh", () => {
  it.each([
    [{ path: "lib/x.c", group: "changes" as const }, [change("lib/x.c", "D", " ")], { path: "lib/x.c", group: "staged" }],
    [{ path: "src/app.ts", group: "staged" as const }, list, { path: "src/app.ts", group: "staged" }],
    [{ path: "gone.txt", group: "changes" as const }, list, null],
    [null, list, null],
  ])("moves %j", (selection, changes, expected) => {
    expect(reconcileSelection(selection, changes)).toEqual(expected);
  });
});

describe("change rows", () => {
  it("unstages a rename together with its source path", () => {
    expect(unstagePaths([editedAgain, renamed])).toEqual(["src/app.ts", "new/name.ts", "old/name.ts"]);
  });

  it.each([
    ["src/app.ts", "src/", "app.ts"],
    ["app.ts", "", "app.ts"],
    ["vendor/lib/", "vendor/", "lib"],
  ])("splits %s", (path, dir, base) => {
    expect(splitChangePath(path)).toEqual({ dir, base });
  });

  it.each([
    [{ branch: "main", hasCommits: true }, "main"],
    [{ branch: "  ", hasCommits: true }, "detached"],
    [{ branch: "main", hasCommits: false }, "main · no commits yet"],
    [{ branch: "", hasCommits: false }, "new repo · no commits yet"],
  ])("labels the branch of %j", (result, label) => {
    expect(branchLabel(result)).toBe(label);
  });
});

describe("diff lines", () => {
  it("classifies headers before a hunk as meta and signs inside it as changes", () => {
    const diff = [
      "diff --git a/x b/x",
      "--- a/x",
      "+++ b/x",
      "@@ -1,3 +1,3 @@",
      " same",
      "-old",
      "+new",
      "\\ No newline at end of file",
      "diff --git a/y b/y",
      "--- a/y",
      "@@ -0,0 +1 @@",
      "+y",
      "",
    ].join("\r\n");
    expect(classifyDiffLines(splitDiffLines(diff))).toEqual([
      "meta",
      "meta",
      "meta",
      "hunk",
      "ctx",
      "del",
      "add",
      "meta",
      "meta",
      "meta",
      "hunk",
      "add",
    ]);
  });

  it("treats a text without hunks as context", () => {
    expect(classifyDiffLines(["+a", "-b"])).toEqual(["ctx", "ctx"]);
  });

  it("classifies at most the line limit", () => {
    const lines = ["@@ -1 +1 @@", ...Array.from({ length: 4_999 }, (_, i) => `+${i}`)];
    expect(classifyDiffLines(lines)).toHaveLength(3_000);
  });

  it.each([
    ["Binary files a/x.png and b/x.png differ\n", true],
    ["diff --git a/x b/x\nGIT binary patch\nliteral 1\n", true],
    ["@@ -1 +1 @@\n-Binary files are fun\n", false],
  ])("tells binary diffs from %j", (diff, binary) => {
    expect(isBinaryDiff(diff)).toBe(binary);
  });

  it.each([
    ["D", "This file was deleted."],
    ["?", "New empty file."],
    ["A", "New empty file."],
    ["M", "No text changes (a mode change, or whitespace git ignores)."],
  ])("explains a blank diff of %s", (letter, text) => {
    expect(blankDiffText(letter)).toBe(text);
  });
});

describe("the selection of a changed file", () => {
  const a = { path: "a.ts", group: "changes" } as const;
  it.each([
    ["selects a file when nothing is selected", null, "a.ts", "changes", a],
    ["clears the selection on a second click", a, "a.ts", "changes", null],
    ["moves to the same file in the other group", a, "a.ts", "staged", { path: "a.ts", group: "staged" }],
    ["moves to another file", a, "b.ts", "changes", { path: "b.ts", group: "changes" }],
  ] as const)("%s", (_, selection, path, group, expected) => {
    expect(toggleSelection(selection, path, group)).toEqual(expected);
  });

  it.each([
    ["no selection", null, change("a.ts", "M", "M"), null],
    ["a selection whose file is gone", a, undefined, null],
    ["a staged file", { path: "a.ts", group: "staged" }, change("a.ts", "M", "M"), "staged|a.ts|MM"],
    ["the same file after its letters changed", a, change("a.ts", "M", " "), "changes|a.ts|M "],
  ] as const)("keys the diff of %s", (_, selection, file, key) => {
    expect(diffKey(selection, file)).toBe(key);
  });
});
