import { describe, expect, it } from "vitest";
import { readStoredJson } from "./stored-json";

describe("readStoredJson", () => {
  it.each([
    ["a missing key", null, undefined],
    ["an empty text", "", undefined],
    ["a JSON array", "[1,2]", [1, 2]],
    ["a JSON object", '{"a":1}', { a: 1 }],
  ])("reads %s", (_label, stored, expected) => {
    if (stored !== null) localStorage.setItem("k", stored);
    expect(readStoredJson("k")).toEqual(expected);
    expect(localStorage.getItem("k.corrupt")).toBeNull();
  });

  it("keeps text that does not parse under the .corrupt key", () => {
    localStorage.setItem("k", "{half");
    expect(readStoredJson("k")).toBeUndefined();
    expect(localStorage.getItem("k.corrupt")).toBe("{half");
    expect(localStorage.getItem("k")).toBe("{half");
  });
});
