import { describe, expect, it } from "vitest";
import { setSystemColorScheme } from "./media";

describe("test page stubs", () => {
  it("matchMedia follows the simulated colour scheme and reports changes", () => {
    const mq = window.matchMedia("(prefers-color-scheme: dark)");
    const seen: boolean[] = [];
    mq.addEventListener("change", (e) => seen.push((e as MediaQueryListEvent).matches));
    expect(mq.matches).toBe(true);
    setSystemColorScheme("light");
    setSystemColorScheme("light");
    expect(mq.matches).toBe(false);
    expect(seen).toEqual([false]);
  });

  it("pointer capture is remembered per element and pointer", () => {
    const el = document.createElement("div");
    el.setPointerCapture(3);
    expect(el.hasPointerCapture(3)).toBe(true);
    expect(el.hasPointerCapture(4)).toBe(false);
    el.releasePointerCapture(3);
    expect(el.hasPointerCapture(3)).toBe(false);
  });

  it("the web clipboard keeps what was written", async () => {
    await navigator.clipboard.writeText("abc");
    await expect(navigator.clipboard.readText()).resolves.toBe("abc");
  });
});
