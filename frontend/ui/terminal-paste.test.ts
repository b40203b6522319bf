import { describe, expect, it } from "vitest";
import { pasteIntoTerminal, registerPasteTarget, toTerminalInput } from "./terminal-paste";

describe("toTerminalInput", () => {
  it.each([
    ["one line stays as it is", "git status", "git status"],
    ["Windows and old Mac line ends become line feeds", "a\r\nb\rc", "a\nb\nc"],
    ["trailing line feeds go, so nothing runs by itself", "run it\n\n\r\n", "run it"],
    ["escape characters cannot end a bracketed paste early", "a\x1b[201~\nrm -rf x", "a[201~\nrm -rf x"],
    ["other control characters go, tab stays", "a\tb\x03c\x7fd\x9be", "a\tbcde"],
    ["leading blank lines stay", "\n\nx", "\n\nx"],
  ])("%s", (_why, input, expected) => {
    expect(toTerminalInput(input)).toBe(expected);
  });
});

describe("paste targets", () => {
  it("reach the pane of that id until it goes away, and pass its write error on", async () => {
    const got: string[] = [];
    const off = registerPasteTarget("term_x", async (text) => {
      if (text === "fail") throw new Error("The session is gone.");
      got.push(text);
    });
    await pasteIntoTerminal("term_x", "hello");
    expect(got).toEqual(["hello"]);
    await expect(pasteIntoTerminal("term_x", "fail")).rejects.toThrow("The session is gone.");
    off();
    await expect(pasteIntoTerminal("term_x", "again")).rejects.toThrow("That terminal is not on screen.");
    expect(got).toEqual(["hello"]);
  });

  it("keeps a newer pane of the same id when an older one unregisters late", async () => {
    const older = registerPasteTarget("term_y", async () => {
      throw new Error("older pane");
    });
    const got: string[] = [];
    const newer = registerPasteTarget("term_y", async (text) => void got.push(text));
    older();
    await pasteIntoTerminal("term_y", "x");
    expect(got).toEqual(["x"]);
    newer();
  });
});
