import { installFakeBridge, type FakeBridge } from "../../platform/fake-bridge";
import { activeThreads, cancelThread, onThreadEvent, runThread, type ThreadEvent } from "./threadRuns";

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge({
    thread_run: (args) => {
      if ((args.args as { prompt: string }).prompt.trim() === "") throw "Write a message first.";
      return null;
    },
    thread_cancel: (args) => args.runId === "r1",
    thread_active: () => ["r1"],
  });
});
afterEach(() => bridge.uninstall());

describe("thread run wrappers", () => {
  it("sends the run's arguments as one record and passes refusals on", async () => {
    const args = { runId: "r1", cwd: "/p", prompt: "Fix it", permission: "plan", model: null };
    await expect(runThread(args)).resolves.toBeNull();
    expect(bridge.calls[0]).toEqual({ cmd: "thread_run", args: { args } });
    await expect(runThread({ runId: "r2", cwd: "/p", prompt: " " })).rejects.toBe("Write a message first.");
  });

  it("cancels and lists runs", async () => {
    expect(await cancelThread("r1")).toBe(true);
    expect(await cancelThread("r9")).toBe(false);
    expect(await activeThreads()).toEqual(["r1"]);
    expect(bridge.calls.map((c) => c.cmd)).toEqual(["thread_cancel", "thread_cancel", "thread_active"]);
  });

  it("hands every thread event to the subscriber until it unsubscribes", async () => {
    const seen: ThreadEvent[] = [];
    const unlisten = await onThreadEvent((e) => seen.push(e));
    const line: ThreadEvent = { runId: "r1", kind: "line", line: { type: "assistant" }, ok: null, cancelled: null, error: null };
    const done: ThreadEvent = { runId: "r1", kind: "done", line: null, ok: true, cancelled: false, error: null };
    bridge.emit("thread://event", line);
    bridge.emit("thread://event", null);
    bridge.emit("thread://event", done);
    unlisten();
    bridge.emit("thread://event", line);
    expect(seen).toEqual([line, done]);
  });
});
