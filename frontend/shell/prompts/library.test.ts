import { describe, expect, it } from "vitest";
import type { Project } from "../../state";
import type { SavedPrompt } from "../../workflows/threads";
import { duplicateOf, isDirty, remainingStarters, scopeChoices, sortedPrompts, visiblePrompts } from "./library";

const prompt = (id: string, title: string, createdAt: string, projectId: string | null = null, body = "body"): SavedPrompt => ({
  id,
  title,
  body,
  projectId,
  createdAt,
});
const project = (id: string, name: string) => ({ id, name, path: `/src/${name}` }) as Project;

describe("prompt list", () => {
  it("puts the newest first and a prompt without a time last", () => {
    const list = [prompt("a", "A", "2026-01-01"), prompt("b", "B", ""), prompt("c", "C", "2026-03-01")];
    expect(sortedPrompts(list).map((p) => p.id)).toEqual(["c", "a", "b"]);
  });

  it("filters over the title and the scope label", () => {
    const projects = [project("p1", "webshop")];
    const list = [
      prompt("a", "Deploy", "2026-01-02", "p1"),
      prompt("b", "Review", "2026-01-01"),
      prompt("c", "Tests", "2026-01-03", "gone"),
    ];
    expect(visiblePrompts(list, "webshop", projects).map((p) => p.id)).toEqual(["a"]);
    expect(visiblePrompts(list, "removed", projects).map((p) => p.id)).toEqual(["c"]);
    expect(visiblePrompts(list, "all proj", projects).map((p) => p.id)).toEqual(["b"]);
    expect(visiblePrompts(list, "  ", projects).map((p) => p.id)).toEqual(["c", "a", "b"]);
  });
});

describe("working copy", () => {
  const stored = [prompt("a", "Deploy", "2026-01-01", "p1", "ship it")];
  it.each([
    ["no working copy", null, false],
    ["a saved prompt as stored", { id: "a", title: "Deploy", body: "ship it", projectId: "p1" }, false],
    ["a saved prompt with a new body", { id: "a", title: "Deploy", body: "ship it now", projectId: "p1" }, true],
    ["a saved prompt moved to all projects", { id: "a", title: "Deploy", body: "ship it", projectId: null }, true],
    ["an empty new prompt", { id: null, title: "  ", body: "", projectId: null }, false],
    ["a new prompt with a body of blanks", { id: null, title: "", body: " ", projectId: null }, true],
    ["a prompt whose stored one is gone", { id: "gone", title: "x", body: "", projectId: null }, true],
  ])("%s: dirty is %s", (_what, working, dirty) => {
    expect(isDirty(working, stored)).toBe(dirty);
  });

  it("duplicates the stored content with ' copy' after the title, cut to 80 characters", () => {
    const edited = { id: "a", title: "Edited", body: "changed", projectId: "p1" };
    expect(duplicateOf(edited, stored)).toEqual({ id: null, title: "Deploy copy", body: "ship it", projectId: "p1" });
    expect(duplicateOf({ id: "gone", title: "", body: "kept", projectId: null }, stored)).toEqual({
      id: null,
      title: "Untitled prompt copy",
      body: "kept",
      projectId: null,
    });
    expect(duplicateOf({ id: "gone", title: "x".repeat(80), body: "", projectId: null }, stored).title).toHaveLength(80);
  });

  it("offers the scopes: all, the active project, and the copy's own project or its removal", () => {
    const projects = [project("p1", "webshop"), project("p2", "api")];
    const labels = (projectId: string | null, active: Project | null) =>
      scopeChoices({ id: null, title: "", body: "", projectId }, active, projects).map((c) => c.label);
    expect(labels(null, projects[0])).toEqual(["All projects", "Only webshop"]);
    expect(labels("p2", projects[0])).toEqual(["All projects", "Only webshop", "Only api"]);
    expect(labels("gone", null)).toEqual(["All projects", "Removed project"]);
  });
});

describe("starters", () => {
  it("leave the offer once a prompt has their exact title, whatever its text", () => {
    const titles = (list: SavedPrompt[]) => remainingStarters(list).map((s) => s.title);
    expect(titles([])).toEqual(["Explain this repo", "Write tests for the staged changes", "Review my diff for bugs"]);
    expect(titles([prompt("a", "Explain this repo", "2026-01-01", null, "my own words")])).toEqual([
      "Write tests for the staged changes",
      "Review my diff for bugs",
    ]);
    expect(titles([prompt("a", "explain this repo", "2026-01-01")])).toHaveLength(3);
  });
});
