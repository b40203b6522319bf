import { describe, expect, it } from "vitest";
import { editorKeyAction } from "./editorKeys";

describe("the snip editor's keys", () => {
  it.each([
    ["Escape", false, false, "cancel"],
    ["Escape", true, false, "cancel"],
    ["z", true, false, "undo"],
    ["Z", true, false, "undo"],
    ["z", false, true, "undo"],
    ["v", true, false, "cancel"],
    ["V", false, true, "cancel"],
    ["Enter", true, false, "finish"],
    ["Enter", false, false, null],
    ["z", false, false, null],
    ["v", false, false, null],
    ["c", true, false, null],
  ] as const)("%s (ctrl %s, meta %s) → %s", (key, ctrlKey, metaKey, action) => {
    expect(editorKeyAction({ key, ctrlKey, metaKey })).toBe(action);
  });
});
