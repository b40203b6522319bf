import { describe, expect, it } from "vitest";
import { BRAIN_MAX, collapseSpaces, composeBrainBriefing, truncateText, type BrainScan } from "./brainBriefing";

const emptyScan: BrainScan = { files: 0, dirs: 0, truncated: false, byExt: [], topDirs: [], keyFiles: [] };
const TITLE_NOTE =
  "Standing context for agents working in this repository. Edit freely: correct anything wrong, add conventions and things to avoid.";
const noScripts = new Map<string, string>();

describe("truncateText and collapseSpaces", () => {
  it.each([
    ["hello", 5, "hello"],
    ["hello", 0, ""],
    ["hello", -1, ""],
    ["hello world", 7, "hello…"],
    ["a😀b", 3, "a…"],
    ["a😀b", 4, "a😀b"],
    ["ab😀c", 4, "ab…"],
    ["ab😀cd", 5, "ab😀…"],
  ])("truncateText(%j, %d) is %j", (text, n, out) => {
    expect(truncateText(text, n)).toBe(out);
  });

  it("collapses every run of white space and trims", () => {
    expect(collapseSpaces("  a \t\n b\u00a0\u00a0c  ")).toBe("a b c");
  });
});

describe("composeBrainBriefing", () => {
  it("an empty project gets the title and the Notes section only", () => {
    expect(composeBrainBriefing("P", emptyScan, null, noScripts)).toBe(
      `# P — project briefing\n${TITLE_NOTE}\n\n## Notes\nNothing was detected automatically — describe the stack, layout and how to run the project here.`,
    );
    expect(composeBrainBriefing("  ", emptyScan, "", noScripts)).toMatch(/^# This project — project briefing\n/);
  });

  it("adds up languages, finds tooling by base name and lists key files", () => {
    const scan: BrainScan = {
      ...emptyScan,
      byExt: [
        ["ts", 120],
        ["tsx", 40],
        ["js", 10],
        ["md", 300],
        ["(none)", 9],
        ["rs", 0],
      ],
      keyFiles: ["Cargo.toml", "README.md", "web/package.json"],
    };
    const text = composeBrainBriefing("demo", scan, null, noScripts);
    expect(text).toContain(
      "## Stack\n- Languages by file count: TypeScript (160), JavaScript (10)\n- Tooling: Node / npm, Cargo\n- Key files: Cargo.toml, README.md, web/package.json",
    );
  });

  it("keeps eight languages, ties by name", () => {
    const exts = ["go", "rb", "py", "rs", "java", "kt", "swift", "php", "lua", "dart"];
    const text = composeBrainBriefing("x", { ...emptyScan, byExt: exts.map((e) => [e, 5] as [string, number]) }, null, noScripts);
    expect(text).toContain("- Languages by file count: Dart (5), Go (5), Java (5), Kotlin (5), Lua (5), PHP (5), Python (5), Ruby (5)");
  });

  it("lays out folders by count, with the root and a note when the scan stopped early", () => {
    const topDirs: [string, number][] = [
      ["src", 1],
      ["(root)", 4],
      ["", 7],
      ...Array.from({ length: 12 }, (_, i) => [`d${i + 10}`, 2] as [string, number]),
    ];
    const text = composeBrainBriefing("x", { ...emptyScan, files: 40001, dirs: 90, truncated: true, topDirs }, null, noScripts);
    const layout = text.slice(text.indexOf("## Layout")).split("\n");
    expect(layout.slice(0, 4)).toEqual([
      "## Layout",
      "40001 files in 90 folders (scan stopped early — the project is larger)",
      "- `(root)/` — 4 files",
      "- `d10/` — 2 files",
    ]);
    expect(layout).toHaveLength(2 + 12 + 1);
    expect(layout[layout.length - 1]).toBe("- …and 2 more folders");
    expect(text).not.toContain("`src/`");
    const one = composeBrainBriefing("x", { ...emptyScan, files: 1, dirs: 0, topDirs: [["src", 1]] }, null, noScripts);
    expect(one).toContain("## Layout\n1 files in 0 folders\n- `src/` — 1 file");
  });

  it("orders scripts with the usual ones first and counts what is left out", () => {
    const names = [
      "zeta",
      "test",
      "alpha",
      "dev",
      "build",
      "start",
      "lint",
      "format",
      "beta",
      "gamma",
      "delta",
      "eps",
      "omega",
      "pi",
      "rho",
    ];
    const scripts = new Map(names.map((n) => [n, `run ${n}`]));
    const text = composeBrainBriefing("x", emptyScan, null, scripts);
    const lines = text.slice(text.indexOf("## Run and test")).split("\n");
    expect(lines.slice(1, 8)).toEqual([
      "- `npm run dev` — run dev",
      "- `npm start` — run start",
      "- `npm run build` — run build",
      "- `npm test` — run test",
      "- `npm run lint` — run lint",
      "- `npm run format` — run format",
      "- `npm run alpha` — run alpha",
    ]);
    expect(lines).toHaveLength(1 + 12 + 1);
    expect(lines[12]).toBe("- `npm run omega` — run omega");
    expect(lines[13]).toBe("- …and 3 more scripts in package.json");
  });

  it("shifts README headings two levels down and tidies its lines", () => {
    const readme = "\uFEFF# A\r\n## B\n##### C\n####\tD  \n\n\n\nbody" + "\nmore".repeat(50);
    const text = composeBrainBriefing("x", emptyScan, readme, noScripts);
    const section = text.slice(text.indexOf("## From the README"));
    expect(section.split("\n").slice(0, 7)).toEqual(["## From the README", "### A", "#### B", "##### C", "###### D", "", "body"]);
    expect(section.split("\n")).toHaveLength(1 + 40 - 2);
  });

  it("shares the room out when the sections are too long, each ending with an ellipsis", () => {
    const long = (n: number) => Array.from({ length: n }, (_, i) => `line ${i} ${"x".repeat(150)}`).join("\n");
    const scripts = new Map(Array.from({ length: 12 }, (_, i) => [`s${i}`, "y".repeat(300)]));
    const scan: BrainScan = {
      ...emptyScan,
      files: 5,
      dirs: 5,
      topDirs: Array.from({ length: 12 }, (_, i) => [`${"f".repeat(70)}${i}`, i + 1] as [string, number]),
      keyFiles: Array.from({ length: 16 }, (_, i) => `${"k".repeat(90)}${i}`),
    };
    const text = composeBrainBriefing("x", scan, long(40), scripts);
    expect(text.length).toBeLessThanOrEqual(BRAIN_MAX);
    const sections = text.split("\n\n").slice(1);
    expect(sections.map((s) => s.split("\n")[0])).toEqual(["## Stack", "## Layout", "## Run and test", "## From the README"]);
    for (const s of sections) expect(s.endsWith("…")).toBe(true);
  });
});
