import { LAUNCH_GAP_MS, queueLaunch, resetLaunchQueueForTests } from "./launchQueue";

beforeEach(() => {
  vi.useFakeTimers();
  resetLaunchQueueForTests();
});
afterEach(() => vi.useRealTimers());

describe("queueLaunch", () => {
  it("runs launches one at a time, a second apart", async () => {
    const started: [string, number][] = [];
    const t0 = Date.now();
    const task = (name: string) => () => {
      started.push([name, Date.now() - t0]);
      return true;
    };
    queueLaunch(task("a"));
    queueLaunch(task("b"));
    queueLaunch(task("c"));
    await vi.advanceTimersByTimeAsync(0);
    expect(started).toEqual([["a", 0]]);
    await vi.advanceTimersByTimeAsync(LAUNCH_GAP_MS - 1);
    expect(started).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(started).toEqual([
      ["a", 0],
      ["b", 1000],
    ]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(started.map((s) => s[1])).toEqual([0, 1000, 2000]);
  });

  it("releases the queue at once after a task that did nothing, and waits after one that threw", async () => {
    const order: string[] = [];
    queueLaunch(() => {
      order.push("gone");
      return false;
    });
    queueLaunch(() => {
      order.push("throws");
      throw new Error("boom");
    });
    queueLaunch(async () => {
      order.push("after");
      return true;
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(order).toEqual(["gone", "throws"]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(order).toEqual(["gone", "throws", "after"]);
  });

  it("waits for an asynchronous task to finish before the next starts", async () => {
    const order: string[] = [];
    let finish!: (v: boolean) => void;
    queueLaunch(() => new Promise<boolean>((r) => (finish = r)));
    queueLaunch(() => {
      order.push("second");
      return true;
    });
    await vi.advanceTimersByTimeAsync(5000);
    expect(order).toEqual([]);
    finish(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(order).toEqual(["second"]);
  });
});
