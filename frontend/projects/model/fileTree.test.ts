import { describe, expect, it } from "vitest";
import type { ListedEntry } from "./fileTree";
import { treeRows, viewerLines, type FolderState } from "./fileTree";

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
