// A storage near its quota: a save that no longer fits is refused by the storage, the user is told
// once, and everything already stored stays as it was.
import { act, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { renderApp, type AppHarness } from "../../test/render-app";
import { useThreads, type ThreadsContextValue } from "../../workflows/threads";
import { THREADS_KEY } from "../../workflows/model/threadsState";
import { STATE_KEY } from "../../state/storageKeys";
import { storageRefusedText } from "../../ui/storage-alerts";

const CONVERSATIONS = storageRefusedText("your workflows, conversations and saved prompts");
const PROJECTS = storageRefusedText("your projects and settings");

let threads: ThreadsContextValue;
function ThreadsProbe() {
  threads = useThreads();
  return null;
}

/** A storage that holds at most `room` more characters than it holds now, as a full browser storage does. */
function limitStorage(room: number) {
  const original = Storage.prototype.setItem;
  const used = () => {
    let total = 0;
    for (let i = 0; i < localStorage.length; i++) {
      const key = localStorage.key(i)!;
      total += key.length + (localStorage.getItem(key) ?? "").length;
    }
    return total;
  };
  const quota = used() + room;
  vi.spyOn(Storage.prototype, "setItem").mockImplementation(function (this: Storage, key: string, value: string) {
    const old = this.getItem(key);
    const after = used() - (old === null ? 0 : key.length + old.length) + key.length + value.length;
    if (after > quota) throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    original.call(this, key, value);
  });
}

function errorToasts(text: string) {
  return screen.queryAllByText(text).filter((e) => e.classList.contains("toast-error"));
}

describe("a full storage", () => {
  let harness: AppHarness | undefined;
  const storedThreads = JSON.stringify({
    prompts: [{ id: "pr_old", title: "Old", body: "kept", projectId: null, createdAt: "2026-01-01T00:00:00.000Z" }],
    threads: [
      {
        id: "th_1",
        projectId: "ws_1",
        title: "First talk",
        items: [],
        status: "idle",
        createdAt: "2026-01-01T00:00:00.000Z",
        updatedAt: "2026-01-01T00:00:00.000Z",
      },
    ],
  });

  beforeEach(() => {
    localStorage.clear();
    vi.spyOn(console, "warn").mockImplementation(() => {});
    localStorage.setItem(
      STATE_KEY,
      JSON.stringify({ workspaces: [{ id: "ws_1", name: "one", path: "/tmp/one" }], activeWorkspaceId: "ws_1" }),
    );
    localStorage.setItem(THREADS_KEY, storedThreads);
  });
  afterEach(() => {
    harness?.unmount();
    harness = undefined;
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("tells the user once that conversations and prompts were not saved, and keeps every stored key as it was", async () => {
    vi.useFakeTimers();
    harness = await renderApp({}, <ThreadsProbe />);
    // The start writes the application state; from here on only small saves fit.
    act(() => vi.advanceTimersByTime(1_000));
    const storedState = localStorage.getItem(STATE_KEY);
    limitStorage(5_000);

    act(() => {
      threads.actions.savePrompt({ title: "Big", body: "b".repeat(12_000) });
    });
    act(() => vi.advanceTimersByTime(400));
    expect(errorToasts(CONVERSATIONS)).toHaveLength(1);
    expect(localStorage.getItem(THREADS_KEY)).toBe(storedThreads);
    expect(localStorage.getItem(STATE_KEY)).toBe(storedState);
    // The prompt stays in the running library.
    expect(threads.state.prompts.map((p) => p.title)).toEqual(["Big", "Old"]);

    // Later refused saves do not repeat the notice.
    act(() => {
      threads.actions.savePrompt({ title: "Another", body: "c" });
    });
    act(() => vi.advanceTimersByTime(400));
    expect(errorToasts(CONVERSATIONS)).toHaveLength(1);

    // Once a save fits again it is written; a later refusal is told again.
    const big = threads.state.prompts.find((p) => p.title === "Big")!;
    act(() => threads.actions.deletePrompt(big.id));
    act(() => vi.advanceTimersByTime(400));
    expect(JSON.parse(localStorage.getItem(THREADS_KEY)!).prompts.map((p: { title: string }) => p.title)).toEqual(["Another", "Old"]);
    act(() => vi.advanceTimersByTime(5_000));
    expect(errorToasts(CONVERSATIONS)).toHaveLength(0);
    act(() => {
      threads.actions.savePrompt({ title: "Big again", body: "d".repeat(12_000) });
    });
    act(() => vi.advanceTimersByTime(400));
    expect(errorToasts(CONVERSATIONS)).toHaveLength(1);
  });

  it("tells the user when projects and settings were not saved, and keeps the stored ones", async () => {
    vi.useFakeTimers();
    harness = await renderApp({}, <ThreadsProbe />);
    act(() => vi.advanceTimersByTime(1_000));
    const storedState = localStorage.getItem(STATE_KEY);
    limitStorage(0);

    act(() => {
      harness!.app().actions.addProject("two", "/tmp/two");
    });
    act(() => vi.advanceTimersByTime(0));
    expect(errorToasts(PROJECTS)).toHaveLength(1);
    expect(localStorage.getItem(STATE_KEY)).toBe(storedState);
    expect(localStorage.getItem(THREADS_KEY)).toBe(storedThreads);
    expect(harness.app().state.projects.map((p) => p.name)).toEqual(["two", "one"]);
  });
});
