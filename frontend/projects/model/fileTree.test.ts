import { describe, expect, it } from "vitest";
import type { ListedEntry } from "./fileTree";
import { treeFocus, treeKeyMove, treeRows, viewerLines, type EntryRow, type FolderState } from "./fileTree";

const dir = (rel: string): ListedEntry => ({ name: rel.split("/").pop()!, rel, dir: true, size: 0 });
const file = (rel: string, size = 1): ListedEntry => ({ name: rel.split("/").pop()!, rel, dir: false, size });
const ready = (entries: ListedEntry[], truncated = false): FolderState => ({ kind: "ready", listing: { entries, truncated } });

const folders = new Map<string, FolderState>([
  ["", ready([dir("src"), dir("docs"), dir("empty"), file("README.md")])],
  ["src", ready([dir("src/lib"), file("src/main.ts")], true)],
  ["src/lib", { kind: "loading" }],
  ["docs", { kind: "error", message: "Permission denied." }],
  ["empty", ready([])],
]);

const describeRow = (row: ReturnType<typeof treeRows>[number]) =>
  row.kind === "entry" ? `${row.depth}:${row.entry.rel}${row.expanded ? "/" : ""}` : `${row.depth}:(${row.note} ${row.folder})`;

describe("treeRows", () => {
  it("nests expanded folders with their loading, error, empty and cut notes", () => {
    const rows = treeRows(folders, new Set(["src", "src/lib", "docs", "empty"]), "");
    expect(rows.map(describeRow)).toEqual([
      "0:src/",
      "1:src/lib/",
      "2:(loading src/lib)",
      "1:src/main.ts",
      "1:(more src)",
      "0:docs/",
      "1:(error docs)",
      "0:empty/",
      "1:(empty empty)",
      "0:README.md",
    ]);
  });

  it("keeps a collapsed folder's loaded rows out of the tree", () => {
    expect(treeRows(folders, new Set(), "").map(describeRow)).toEqual(["0:src", "0:docs", "0:empty", "0:README.md"]);
  });

  it("filters only loaded folders, flat, case-insensitively", () => {
    const onlyTop = new Map([["", folders.get("")!]]);
    expect(treeRows(onlyTop, new Set(), " SRC ").map(describeRow)).toEqual(["0:src"]);
    expect(treeRows(folders, new Set(), "main").map(describeRow)).toEqual(["0:src/main.ts"]);
  });
});

describe("viewerLines", () => {
  it("cuts a long file to the first 5,000 lines and counts them all", () => {
    const text = Array.from({ length: 12_000 }, (_, i) => `line ${i}`).join("\r\n") + "\r\n";
    const { lines, total } = viewerLines(text);
    expect(lines).toHaveLength(5_000);
    expect(lines[4_999]).toBe("line 4999");
    expect(total).toBe(12_000);
  });
});

describe("the tree's keys", () => {
  const entry = (rel: string, depth: number, isDir = false, expanded = false): EntryRow => ({
    kind: "entry",
    entry: isDir ? dir(rel) : file(rel),
    depth,
    expanded,
    folder: rel.includes("/") ? rel.slice(0, rel.lastIndexOf("/")) : "",
  });
  // src/ (open) > src/main.ts; docs/ (closed); README.md
  const rows = [entry("src", 0, true, true), entry("src/main.ts", 1), entry("docs", 0, true), entry("README.md", 0)];

  it.each([
    ["Down moves to the next row", "ArrowDown", "src", false, { kind: "focus", rel: "src/main.ts" }],
    ["Down stops at the last row", "ArrowDown", "README.md", false, { kind: "focus", rel: "README.md" }],
    ["Down without a focus takes the first row", "ArrowDown", null, false, { kind: "focus", rel: "src" }],
    ["Up stops at the first row", "ArrowUp", "src", false, { kind: "focus", rel: "src" }],
    ["Home takes the first row", "Home", "docs", false, { kind: "focus", rel: "src" }],
    ["End takes the last row", "End", "src", false, { kind: "focus", rel: "README.md" }],
    ["Right steps into an open folder", "ArrowRight", "src", false, { kind: "focus", rel: "src/main.ts" }],
    ["Right opens a closed folder", "ArrowRight", "docs", false, { kind: "toggle", rel: "docs" }],
    ["Right on a file is not the tree's", "ArrowRight", "README.md", false, null],
    ["Right opens nothing in a filtered list", "ArrowRight", "docs", true, null],
    ["Left closes an open folder", "ArrowLeft", "src", false, { kind: "toggle", rel: "src" }],
    ["Left steps out to the parent", "ArrowLeft", "src/main.ts", false, { kind: "focus", rel: "src" }],
    ["Left at the top stays", "ArrowLeft", "README.md", false, { kind: "stay" }],
    ["Left closes nothing in a filtered list", "ArrowLeft", "src", true, null],
    ["another key is not the tree's", "Enter", "src", false, null],
  ] as const)("%s", (_, key, focus, filtering, move) => {
    expect(treeKeyMove(key, rows, focus, filtering)).toEqual(move);
  });

  it("stays on an open folder whose listing is empty", () => {
    expect(treeKeyMove("ArrowRight", [entry("empty", 0, true, true), entry("z.txt", 0)], "empty", false)).toEqual({ kind: "stay" });
  });

  it("leaves an empty tree's keys alone", () => {
    expect(treeKeyMove("ArrowDown", [], null, false)).toBeNull();
  });

  it.each([
    ["the focused row while it shows", "docs", "docs"],
    ["the first row when the focused one is gone", "gone.txt", "src"],
    ["the first row without a focus", null, "src"],
  ] as const)("keeps the focus on %s", (_, focused, expected) => {
    expect(treeFocus(rows, focused)).toBe(expected);
  });
});
