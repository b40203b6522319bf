import { describe, expect, it } from "vitest";
import { clampDockWidth, formatFileSize, joinProjectPath, resolveDockTab } from "./dock";

describe("clampDockWidth", () => {
  it.each([
    [undefined, undefined, 420],
    [Number.NaN, undefined, 420],
    ["500", undefined, 420],
    [250, undefined, 300],
    [2000, undefined, 900],
    [512.6, undefined, 513],
    [800, 1000, 600],
    [2000, 1000, 600],
    [800, 0, 800],
  ])("clamps %j in a stage of %j to %d", (width, parent, expected) => {
    expect(clampDockWidth(width, parent)).toBe(expected);
  });
});

describe("resolveDockTab", () => {
  it.each([
    ["browser", "browser"],
    ["files", "files"],
    ["changes", "changes"],
    ["terminal", "changes"],
    [undefined, "changes"],
  ])("reads %j as %s", (stored, tab) => {
    expect(resolveDockTab(stored)).toBe(tab);
  });
});

describe("formatFileSize", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [10_239, "10.0 KB"],
    [10_240, "10 KB"],
    [1_048_575, "1024 KB"],
    [1_048_576, "1.0 MB"],
    [5_500_000, "5.2 MB"],
  ])("%d bytes read %s", (bytes, text) => {
    expect(formatFileSize(bytes)).toBe(text);
  });
});

describe("joinProjectPath", () => {
  it.each([
    ["/home/me/app", "src/main.ts", "/home/me/app/src/main.ts"],
    ["/home/me/app//", "a.txt", "/home/me/app/a.txt"],
    ["C:\\work\\app\\", "src/main.ts", "C:\\work\\app\\src\\main.ts"],
  ])("joins %s and %s", (root, rel, path) => {
    expect(joinProjectPath(root, rel)).toBe(path);
  });
});
