import { describe, expect, it } from "vitest";
import { formatCheckDuration } from "./checkRun";

describe("formatCheckDuration", () => {
  it.each([
    [-5, "0 ms"],
    [840.4, "840 ms"],
    [999, "999 ms"],
    [1000, "1.0 s"],
    [12_345, "12.3 s"],
    [59_999, "60.0 s"],
    [60_000, "1m 0s"],
    [125_400, "2m 5s"],
  ])("%s ms reads %s", (ms, text) => {
    expect(formatCheckDuration(ms)).toBe(text);
  });
});
