import { afterEach, describe, expect, it } from "vitest";
import { installFakeBridge, type FakeBridge } from "./fake-bridge";
import { createWindowHandle, currentWindow, resizeDirections, type WindowHandle } from "./window";

const flush = () => new Promise((r) => setTimeout(r, 0));

describe("current window handle", () => {
  let fake: FakeBridge;
  let win: WindowHandle;
  const answer = (cmd: string, value: unknown) => fake.handle(`plugin:window|${cmd}`, () => value);

  function setUp() {
    fake = installFakeBridge();
    for (const cmd of [
      "minimize",
      "unminimize",
      "maximize",
      "unmaximize",
      "toggle_maximize",
      "show",
      "hide",
      "set_focus",
      "close",
      "destroy",
      "start_dragging",
      "start_resize_dragging",
    ]) {
      answer(cmd, null);
    }
    win = createWindowHandle("main");
  }
  afterEach(() => fake.uninstall());

  it("reports the page's window label", () => {
    setUp();
    expect(currentWindow().label).toBe("main");
    expect(currentWindow()).toBe(currentWindow());
  });

  it.each([
    ["minimize", "minimize"],
    ["unminimize", "unminimize"],
    ["maximize", "maximize"],
    ["unmaximize", "unmaximize"],
    ["toggleMaximize", "toggle_maximize"],
    ["show", "show"],
    ["hide", "hide"],
    ["setFocus", "set_focus"],
    ["close", "close"],
    ["destroy", "destroy"],
    ["startDragging", "start_dragging"],
  ] as const)("%s invokes plugin:window|%s", async (method, cmd) => {
    setUp();
    await win[method]();
    expect(fake.calls).toEqual([{ cmd: `plugin:window|${cmd}`, args: {} }]);
  });

  it("sends every resize direction as the native side names it", async () => {
    setUp();
    for (const direction of resizeDirections) await win.startResizeDragging(direction);
    expect(fake.calls.map((c) => c.args.direction)).toEqual([
      "North",
      "South",
      "West",
      "East",
      "NorthWest",
      "NorthEast",
      "SouthWest",
      "SouthEast",
    ]);
  });

  it.each([
    [true, true],
    [false, false],
    [null, false],
  ])("isMaximized reads %j as %s", async (native, expected) => {
    setUp();
    answer("is_maximized", native);
    await expect(win.isMaximized()).resolves.toBe(expected);
  });

  it("passes window events to their handlers", async () => {
    setUp();
    const sizes: unknown[] = [];
    const maximized: boolean[] = [];
    await win.onResized((s) => sizes.push(s));
    await win.onMaximizedChanged((m) => maximized.push(m));
    fake.emit("window://resized", { width: 800, height: 600 });
    fake.emit("window://maximized", { maximized: true });
    expect(sizes).toEqual([{ width: 800, height: 600 }]);
    expect(maximized).toEqual([true]);
  });

  describe("close requests", () => {
    it("destroys the window when no handler keeps it open", async () => {
      setUp();
      const seen: string[] = [];
      await win.onCloseRequested(() => void seen.push("a"));
      await win.onCloseRequested(async () => {
        await flush();
        seen.push("b");
      });
      expect(fake.listenerCount("window://close-requested")).toBe(1);
      fake.emit("window://close-requested", {});
      await flush();
      await flush();
      expect(seen).toEqual(["a", "b"]);
      expect(fake.calls.map((c) => c.cmd)).toEqual(["plugin:window|destroy"]);
    });

    it("keeps the window when a handler calls preventDefault, even after waiting", async () => {
      setUp();
      await win.onCloseRequested(async (e) => {
        await flush();
        e.preventDefault();
      });
      fake.emit("window://close-requested", {});
      await flush();
      await flush();
      expect(fake.calls).toEqual([]);
    });

    it("still destroys the window when a handler throws", async () => {
      setUp();
      const error = console.error;
      console.error = () => {};
      try {
        await win.onCloseRequested(() => {
          throw new Error("broken handler");
        });
        fake.emit("window://close-requested", {});
        await flush();
        expect(fake.calls.map((c) => c.cmd)).toEqual(["plugin:window|destroy"]);
      } finally {
        console.error = error;
      }
    });

    it("drops the native subscription with the last handler, so the window closes natively again", async () => {
      setUp();
      const offA = await win.onCloseRequested((e) => e.preventDefault());
      const offB = await win.onCloseRequested(() => {});
      offA();
      expect(fake.listenerCount("window://close-requested")).toBe(1);
      offB();
      offB();
      await flush();
      expect(fake.listenerCount("window://close-requested")).toBe(0);
      const offC = await win.onCloseRequested(() => {});
      expect(fake.listenerCount("window://close-requested")).toBe(1);
      offC();
    });
  });
});
