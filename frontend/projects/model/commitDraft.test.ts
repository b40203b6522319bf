import { describe, expect, it } from "vitest";
import type { GitChange } from "./gitChange";
import { cleanDraftReply, draftPrompt, stagedDiffParts } from "./commitDraft";

const staged = (path: string): GitChange => ({ path, index: "M", worktree: " ", from: null });

describe("commit draft", () => {
  it("stops asking for diffs once the parts gathered pass 12,000 characters", async () => {
    const asked: string[] = [];
    const parts = await stagedDiffParts([staged("a"), staged("b"), staged("c"), staged("d")], async (c) => {
      asked.push(c.path);
      return "x".repeat(7_000);
    });
    expect(asked).toEqual(["a", "b"]);
    expect(parts.map((p) => p.slice(0, 5))).toEqual(["--- a", "--- b"]);
  });

  it("cuts the joined diffs to 12,000 characters after the request line", () => {
    const prompt = draftPrompt(["y".repeat(20_000)]);
    expect(prompt.startsWith("Write the commit message for this staged diff:\n\nyyy")).toBe(true);
    expect(prompt.length).toBe("Write the commit message for this staged diff:\n\n".length + 12_000);
  });

  it.each([
    ["a fence with a language tag and quotes", '```text\n"fix: x"\n```', "fix: x"],
    ["a bare fence", "```\nfix: x\n```", "fix: x"],
    ["single quotes and blanks", "  'fix: x'  \n", "fix: x"],
    ["a body kept whole", "fix(ui): x\n\nWhy it changed.", "fix(ui): x\n\nWhy it changed."],
    ["a fence in the middle stays", "fix: use ``` fences", "fix: use ``` fences"],
  ])("cleans %s", (_what, reply, expected) => {
    expect(cleanDraftReply(reply)).toBe(expected);
  });
});
