import { installFakeBridge, type FakeBridge } from "../platform/fake-bridge";
import { attachSession, type SessionRoute } from "./sessionRouter";

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
});
afterEach(() => bridge.uninstall());

function recorder() {
  const got: string[] = [];
  const route: SessionRoute = { output: (d) => got.push(`out:${d.text()}`), exit: (c) => got.push(`exit:${c}`) };
  return { got, route };
}

describe("session router", () => {
  it("listens once for all sessions and hands each event to the session it names", async () => {
    const a = recorder();
    const b = recorder();
    const detachA = await attachSession("a", a.route);
    const detachB = await attachSession("b", b.route);
    expect([bridge.listenerCount("terminal://output"), bridge.listenerCount("terminal://exit")]).toEqual([1, 1]);
    bridge.emit("terminal://output", { id: "a", data: "x" });
    bridge.emit("terminal://output", { id: "b", data: "y" });
    bridge.emit("terminal://output", { id: "gone", data: "z" });
    bridge.emit("terminal://exit", { id: "b", code: 2 });
    detachA();
    bridge.emit("terminal://output", { id: "a", data: "late" });
    expect(a.got).toEqual(["out:x"]);
    expect(b.got).toEqual(["out:y", "exit:2"]);
    detachB();
  });

  it("stops listening when the last session leaves, and listens again for the next", async () => {
    const detach = await attachSession("a", recorder().route);
    detach();
    detach();
    await Promise.resolve();
    expect(bridge.listenerCount("terminal://output")).toBe(0);
    const next = recorder();
    const detachNext = await attachSession("b", next.route);
    bridge.emit("terminal://output", { id: "b", data: "again" });
    expect(next.got).toEqual(["out:again"]);
    detachNext();
  });

  it("a route that was replaced under the same id stays when the old one detaches", async () => {
    const old = recorder();
    const fresh = recorder();
    const detachOld = await attachSession("a", old.route);
    const detachFresh = await attachSession("a", fresh.route);
    detachOld();
    bridge.emit("terminal://output", { id: "a", data: "x" });
    expect(fresh.got).toEqual(["out:x"]);
    expect(old.got).toEqual([]);
    detachFresh();
  });

  it("rejects with the bridge's error when the page cannot listen, and tries again next time", async () => {
    bridge.uninstall();
    await expect(attachSession("a", recorder().route)).rejects.toBe("The native bridge is not available in this page.");
    bridge = installFakeBridge();
    const next = recorder();
    const detach = await attachSession("a", next.route);
    bridge.emit("terminal://exit", { id: "a", code: null });
    expect(next.got).toEqual(["exit:null"]);
    detach();
  });
});
