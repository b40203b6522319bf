import { describe, expect, it } from "vitest";
import type { ProjectFileRead } from "./fileTree";
import {
  firstRulesFile,
  loadRulesFile,
  rulesBlockedReason,
  rulesSaveCheck,
  rulesTagText,
  rulesTemplate,
  rulesTextToWrite,
} from "./rulesFiles";

const read = (patch: Partial<ProjectFileRead>): ProjectFileRead => ({
  text: "",
  size: 0,
  truncated: false,
  binary: false,
  lossy: false,
  exists: true,
  ...patch,
});

describe("rulesBlockedReason", () => {
  it.each([
    [{ binary: true, lossy: true, truncated: true }, /^This file isn't text/],
    [{ lossy: true, truncated: true }, /^This file isn't UTF-8/],
    [{ truncated: true }, /^This file is too large to load in full/],
  ])("%j", (flags, reason) => {
    expect(rulesBlockedReason(read(flags))).toMatch(reason);
  });

  it("lets a plain text file be edited", () => {
    expect(rulesBlockedReason(read({}))).toBeNull();
  });
});

describe("loadRulesFile", () => {
  it("edits a CRLF file with LF and writes it back with CRLF", () => {
    const file = loadRulesFile("CLAUDE.md", read({ text: "# T\r\n\r\n- a\r\n" }));
    expect(file).toMatchObject({ exists: true, crlf: true, text: "# T\n\n- a\n", raw: "# T\r\n\r\n- a\r\n", blocked: null });
    expect(rulesTextToWrite(file, "# T\n\n- b\n")).toBe("# T\r\n\r\n- b\r\n");
    expect(rulesTextToWrite(file, file.text)).toBe(file.raw);
  });

  it("keeps LF files as they are and holds no text of a blocked file", () => {
    const plain = loadRulesFile("AGENTS.md", read({ text: "a\nb" }));
    expect(rulesTextToWrite(plain, "a\nc")).toBe("a\nc");
    expect(loadRulesFile("GEMINI.md", read({ text: "caf\ufffd", lossy: true }))).toMatchObject({
      raw: "",
      text: "",
      blocked: expect.stringMatching(/UTF-8/),
    });
    expect(loadRulesFile("CLAUDE.md", read({ exists: false, truncated: true }))).toMatchObject({ exists: false, blocked: null });
  });
});

describe("rulesTemplate", () => {
  it.each([
    ["CLAUDE.md", "Claude"],
    [".claude/CLAUDE.md", "Claude"],
    ["AGENTS.md", "coding agents"],
    ["GEMINI.md", "Gemini"],
  ])("%s is written for %s", (file, who) => {
    const text = rulesTemplate(file, "Demo");
    expect(text.startsWith(`# Demo — instructions for ${who}\n\n## What this project is\n`)).toBe(true);
    expect(text.endsWith("## Do not\n- \n")).toBe(true);
    expect(text.split("\n")).toHaveLength(16);
  });
});

describe("the file list's tags", () => {
  it.each([
    ["a file made here and not saved yet", { kind: "exists" }, true, "new"],
    ["a file still being read", { kind: "reading" }, false, "…"],
    ["a file not read yet", undefined, false, "…"],
    ["an unreadable file", { kind: "error", message: "denied" }, false, "error"],
    ["a missing file", { kind: "missing" }, false, "missing"],
    ["an existing file", { kind: "exists" }, false, null],
  ] as const)("tags %s", (_, tag, created, text) => {
    expect(rulesTagText(tag, created)).toBe(text);
  });

  it.each([
    ["the first existing file", [{ kind: "missing" }, { kind: "exists" }, { kind: "exists" }], "AGENTS.md"],
    ["the first of the list when none exists", [{ kind: "missing" }, { kind: "error", message: "x" }], "CLAUDE.md"],
    ["the first of the list before anything is read", [], "CLAUDE.md"],
  ] as const)("opens %s", (_, tags, rel) => {
    expect(firstRulesFile(tags)).toBe(rel);
  });
});

describe("rulesSaveCheck", () => {
  const opened = { exists: true, raw: "a\r\nb" };
  it.each([
    ["writes a file unchanged on disk", opened, read({ text: "a\r\nb" }), { kind: "write" }],
    ["writes a new file still missing on disk", { exists: false, raw: "" }, read({ exists: false }), { kind: "write" }],
    ["asks when the file was edited on disk", opened, read({ text: "a\nb" }), { kind: "changed" }],
    ["asks when the file was removed", opened, read({ exists: false }), { kind: "changed" }],
    ["asks when a new file was made meanwhile", { exists: false, raw: "" }, read({ text: "" }), { kind: "changed" }],
  ] as const)("%s", (_, file, now, check) => {
    expect(rulesSaveCheck(file, now)).toEqual(check);
  });

  it("stops when the file on disk can no longer be edited", () => {
    expect(rulesSaveCheck(opened, read({ binary: true }))).toEqual({
      kind: "blocked",
      reason: rulesBlockedReason({ binary: true, lossy: false, truncated: false }),
    });
  });
});
