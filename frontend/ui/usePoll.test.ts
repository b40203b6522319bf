import { renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { usePoll, type PollOptions } from "./usePoll";

let visibility: DocumentVisibilityState = "visible";

function show(state: DocumentVisibilityState): void {
  visibility = state;
  document.dispatchEvent(new Event("visibilitychange"));
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
  visibility = "visible";
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => visibility });
});

afterEach(() => {
  vi.useRealTimers();
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "visible" });
});

function poller(options: PollOptions = {}, ms = 1_000) {
  const calls: string[] = [];
  const hook = renderHook(({ label, opts }) => usePoll(() => calls.push(label), ms, opts), {
    initialProps: { label: "a", opts: options },
  });
  return { calls, ...hook };
}

describe("usePoll", () => {
  it("polls at once, then every interval, with the latest function, and stops when unmounted", () => {
    const { calls, rerender, unmount } = poller();
    expect(calls).toEqual(["a"]);
    vi.advanceTimersByTime(999);
    expect(calls).toEqual(["a"]);
    vi.advanceTimersByTime(1);
    expect(calls).toEqual(["a", "a"]);
    // A new function is used from the next poll on, without restarting the timer.
    rerender({ label: "b", opts: {} });
    expect(calls).toEqual(["a", "a"]);
    vi.advanceTimersByTime(1_000);
    expect(calls).toEqual(["a", "a", "b"]);
    unmount();
    vi.advanceTimersByTime(10_000);
    show("visible");
    expect(calls).toEqual(["a", "a", "b"]);
  });

  it("waits for the first poll when asked to", () => {
    const { calls } = poller({ firstAfter: 1_500 });
    vi.advanceTimersByTime(1_000);
    expect(calls).toEqual(["a"]);
    vi.advanceTimersByTime(499);
    expect(calls).toEqual(["a"]);
    vi.advanceTimersByTime(1);
    expect(calls).toEqual(["a", "a"]);
  });

  it("only while visible: skips hidden ticks and polls once when shown again", () => {
    const { calls } = poller({ whileVisible: true });
    expect(calls).toHaveLength(1);
    show("hidden");
    vi.advanceTimersByTime(5_000);
    expect(calls).toHaveLength(1);
    show("visible");
    expect(calls).toHaveLength(2);
    vi.advanceTimersByTime(1_000);
    expect(calls).toHaveLength(3);
  });

  it("a page hidden from the start is not polled until it is shown", () => {
    visibility = "hidden";
    const { calls } = poller({ whileVisible: true });
    vi.advanceTimersByTime(3_000);
    expect(calls).toEqual([]);
    show("visible");
    expect(calls).toEqual(["a"]);
  });

  it("when shown: polls while hidden too, and once more on being shown", () => {
    const { calls } = poller({ whenShown: true, firstAfter: 10_000 });
    show("hidden");
    vi.advanceTimersByTime(1_000);
    expect(calls).toHaveLength(1);
    show("visible");
    expect(calls).toHaveLength(2);
  });

  it("without either, a change of visibility polls nothing", () => {
    const { calls } = poller({ firstAfter: 10_000 });
    show("hidden");
    show("visible");
    expect(calls).toEqual([]);
  });

  it("disabled polls nothing; enabled again starts over at once", () => {
    const { calls, rerender } = poller({ enabled: false });
    vi.advanceTimersByTime(5_000);
    expect(calls).toEqual([]);
    rerender({ label: "a", opts: { enabled: true } });
    expect(calls).toEqual(["a"]);
    rerender({ label: "a", opts: { enabled: false } });
    vi.advanceTimersByTime(5_000);
    expect(calls).toEqual(["a"]);
  });

  it("a new key starts over and aborts the signal of the poll before it", () => {
    const signals: AbortSignal[] = [];
    const { rerender, unmount } = renderHook(({ key }) => usePoll((signal) => signals.push(signal), 1_000, { key }), {
      initialProps: { key: "x" },
    });
    vi.advanceTimersByTime(600);
    rerender({ key: "x" });
    expect(signals).toHaveLength(1);
    rerender({ key: "y" });
    expect(signals).toHaveLength(2);
    expect(signals[0].aborted).toBe(true);
    expect(signals[1].aborted).toBe(false);
    // The interval starts over with the new key: the old one's next tick (at 1 000 ms) is gone.
    vi.advanceTimersByTime(400);
    expect(signals).toHaveLength(2);
    vi.advanceTimersByTime(600);
    expect(signals).toHaveLength(3);
    unmount();
    expect(signals[2].aborted).toBe(true);
  });
});
