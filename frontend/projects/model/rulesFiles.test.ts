import { describe, expect, it } from "vitest";
import type { ProjectFileRead } from "./fileTree";
import { loadRulesFile, rulesBlockedReason, rulesTemplate, rulesTextToWrite } from "./rulesFiles";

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
