import { act, render } from "@testing-library/react";
import { AppProvider } from "../shell/root/AppProvider";
import { useApp, type AppContextValue } from "../ui/app-store";
import { THREADS_KEY, localDateKey } from "./model/threadsState";
import { ThreadsProvider, useThreads, type ThreadsContextValue } from "./ThreadsProvider";
import { installFakeBridge, type FakeBridge } from "../platform/fake-bridge";

let threads: ThreadsContextValue;
let app: AppContextValue;
let bridge: FakeBridge;

function Probe() {
  threads = useThreads();
  app = useApp();
  return null;
}

function mount() {
  return render(
    <AppProvider>
      <ThreadsProvider>
        <Probe />
      </ThreadsProvider>
    </AppProvider>,
  );
}

beforeEach(() => {
  localStorage.clear();
  bridge = installFakeBridge({
    "plugin:http|fetch": () => ({ status: 204 }),
    halvexos_url: () => "http://127.0.0.1:5280",
    halvexos_token: () => "",
  });
});

afterEach(() => {
  vi.useRealTimers();
  bridge.uninstall();
});

describe("ThreadsProvider", () => {
  it("useThreads throws outside the provider", () => {
    const spy = vi.spyOn(console, "error").mockImplementation(() => {});
    const quiet = (e: ErrorEvent) => e.preventDefault();
    window.addEventListener("error", quiet);
    function Bare() {
      useThreads();
      return null;
    }
    expect(() => render(<Bare />)).toThrow("useThreads must be used inside <ThreadsProvider>");
    window.removeEventListener("error", quiet);
    spy.mockRestore();
  });

  it("saves prompts with their limits and writes the document 400 ms after the last change", () => {
    vi.useFakeTimers();
    mount();
    let first!: ReturnType<ThreadsContextValue["actions"]["savePrompt"]>;
    act(() => {
      first = threads.actions.savePrompt({ title: "  A title  ", body: "x".repeat(12_500) });
    });
    expect(first).toMatchObject({ title: "A title", projectId: null });
    expect(first.id).toMatch(/^pr_/);
    expect(first.body).toHaveLength(12_000);
    act(() => {
      threads.actions.savePrompt({ id: first.id, title: "", body: "short" });
      threads.actions.savePrompt({ title: "t".repeat(90), body: "b", projectId: "p" });
    });
    expect(threads.state.prompts.map((p) => p.title)).toEqual(["t".repeat(80), "Untitled prompt"]);
    expect(threads.state.prompts[1]).toMatchObject({ id: first.id, createdAt: first.createdAt, body: "short", projectId: null });
    expect(localStorage.getItem(THREADS_KEY)).toBeNull();
    act(() => {
      vi.advanceTimersByTime(399);
    });
    expect(localStorage.getItem(THREADS_KEY)).toBeNull();
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(JSON.parse(localStorage.getItem(THREADS_KEY)!).prompts).toHaveLength(2);
    act(() => threads.actions.deletePrompt(first.id));
    expect(threads.state.prompts).toHaveLength(1);
  });

  it("reads and merges project preferences, and forgets them with the project", () => {
    mount();
    let id = "";
    act(() => {
      id = app.actions.addProject("a", "/a").id;
    });
    expect(threads.prefsFor(id)).toEqual({});
    act(() => threads.actions.setPrefs(id, { dockOpen: true, dockTab: "files" }));
    act(() => threads.actions.setPrefs(id, { dockTab: undefined }));
    expect(threads.prefsFor(id)).toEqual({ dockOpen: true });
    act(() => app.actions.removeProject(id));
    expect(threads.prefsFor(id)).toEqual({});
  });

  it("keeps a stored document and reports today's spend", () => {
    const today = localDateKey();
    localStorage.setItem(
      THREADS_KEY,
      JSON.stringify({
        prompts: [{ id: "pr_1", title: "Saved", body: "b", projectId: null, createdAt: "x" }],
        ledger: { ws_1: { [today]: 1.25, "2000-01-01": 9 } },
        threads: [
          { id: "t", projectId: "ws_1", title: "T", items: [], usage: {}, status: "idle", unread: true, updatedAt: "2026-01-01T00:00:00Z" },
        ],
      }),
    );
    mount();
    expect(threads.state.prompts.map((p) => p.title)).toEqual(["Saved"]);
    expect(threads.spentTodayFor("ws_1")).toBe(1.25);
    expect(threads.spentTodayFor("ws_2")).toBe(0);
    expect(threads.inbox.map((e) => e.id)).toEqual(["t:finished"]);
    act(() => threads.actions.markRead("t"));
    expect(threads.inbox).toEqual([]);
  });

  it("sets an unparsable document aside and starts empty", () => {
    localStorage.setItem(THREADS_KEY, "{not json");
    mount();
    expect(threads.state.prompts).toEqual([]);
    expect(localStorage.getItem(`${THREADS_KEY}.corrupt`)).toBe("{not json");
  });

  it("approves a plan by sending the go-ahead, and answers for a missing thread", async () => {
    const runs: Record<string, unknown>[] = [];
    bridge.handle("thread_active", () => []);
    bridge.handle("thread_run", ({ args }) => {
      runs.push(args as Record<string, unknown>);
      return null;
    });
    mount();
    await expect(threads.actions.approvePlan("nope")).resolves.toBe("That thread no longer exists.");
    let threadId = "";
    act(() => {
      const project = app.actions.addProject("a", "/a");
      threadId = threads.actions.createThread(project.id, { permission: "plan" }).id;
    });
    await act(async () => {
      await expect(threads.actions.approvePlan(threadId)).resolves.toBeNull();
    });
    expect(runs[0]).toMatchObject({ permission: "acceptEdits", cwd: "/a" });
    expect(String(runs[0].prompt).endsWith("Approved. Go ahead and implement the plan exactly as described.")).toBe(true);
  });

  it("keeps a thread's transcript across a remount, and a bad stored thread drops only itself", async () => {
    bridge.handle("thread_active", () => []);
    bridge.handle("thread_run", ({ args }) => {
      const runId = (args as { runId: string }).runId;
      setTimeout(() => {
        const line = { type: "result", is_error: false, result: "All done.", total_cost_usd: 0.25, session_id: "s1" };
        bridge.emit("thread://event", { runId, kind: "line", line, ok: null, cancelled: null, error: null });
        bridge.emit("thread://event", { runId, kind: "done", line: null, ok: true, cancelled: false, error: null });
      }, 0);
      return null;
    });
    const view = mount();
    let threadId = "";
    let projectId = "";
    act(() => {
      projectId = app.actions.addProject("a", "/a").id;
      threadId = threads.actions.createThread(projectId).id;
    });
    await act(async () => {
      await threads.actions.send(threadId, "Tidy the readme");
    });
    await vi.waitFor(() => expect(threads.state.threads[0].status).toBe("idle"));
    expect(threads.spentTodayFor(projectId)).toBeCloseTo(0.25);
    await vi.waitFor(() => expect(JSON.parse(localStorage.getItem(THREADS_KEY) ?? "{}").threads?.[0]?.status).toBe("idle"));
    view.unmount();

    const doc = JSON.parse(localStorage.getItem(THREADS_KEY)!);
    doc.threads.push({ id: "broken", projectId, title: 7, items: [] });
    localStorage.setItem(THREADS_KEY, JSON.stringify(doc));
    mount();
    expect(threads.state.threads.map((t) => t.id)).toEqual([threadId]);
    expect(threads.threadsFor(projectId)[0].items.map((i) => i.kind)).toEqual(["user", "assistant"]);
    expect(threads.state.threads[0]).toMatchObject({ title: "Tidy the readme", sessionId: "s1", unread: true });
  });
});
