import { afterEach, describe, expect, it } from "vitest";
import { currentWindowLabel } from "./window-label";

describe("currentWindowLabel", () => {
  afterEach(() => {
    delete (window as unknown as Record<string, unknown>).__HALVEX_INTERNALS__;
  });

  it.each([
    [undefined, "main"],
    [{ metadata: {} }, "main"],
    [{ metadata: { currentWindow: { label: "" } } }, "main"],
    [{ metadata: { currentWindow: { label: "snip" } } }, "snip"],
  ])("reads %j as %s", (internals, expected) => {
    if (internals) (window as unknown as Record<string, unknown>).__HALVEX_INTERNALS__ = internals;
    expect(currentWindowLabel()).toBe(expected);
  });
});
