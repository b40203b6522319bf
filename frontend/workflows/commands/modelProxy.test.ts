import { installFakeBridge, type FakeBridge } from "../../platform/fake-bridge";
import { resetModelProxyForTests, resolveModelEndpoint, syncProxyUpstream } from "./modelProxy";

let bridge: FakeBridge;
const sent = () => bridge.calls.filter((c) => c.cmd === "model_proxy_set_upstream").map((c) => c.args.upstream);
const flush = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  resetModelProxyForTests();
  bridge = installFakeBridge({ model_proxy_set_upstream: () => null });
  window.__HALVEX_MODEL_PROXY__ = "http://127.0.0.1:4555";
});

afterEach(() => {
  delete window.__HALVEX_MODEL_PROXY__;
  bridge.uninstall();
});

describe("model proxy upstream", () => {
  it("sends the base address once in a row", async () => {
    syncProxyUpstream("http://h:1234/v1/");
    syncProxyUpstream(" http://h:1234 ");
    syncProxyUpstream("http://other");
    syncProxyUpstream("http://h:1234");
    await flush();
    expect(sent()).toEqual(["http://h:1234", "http://other", "http://h:1234"]);
  });

  it("sends nothing without a proxy address or an endpoint", async () => {
    syncProxyUpstream("  ");
    delete window.__HALVEX_MODEL_PROXY__;
    syncProxyUpstream("http://h");
    await flush();
    expect(sent()).toEqual([]);
  });

  it("logs a failure and sends the same value again next time", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    bridge.handle("model_proxy_set_upstream", () => Promise.reject("no proxy slot"));
    syncProxyUpstream("http://h");
    await flush();
    expect(warn).toHaveBeenCalledWith("[modelProxy] couldn't set upstream:", "no proxy slot");
    bridge.handle("model_proxy_set_upstream", () => null);
    syncProxyUpstream("http://h");
    await flush();
    expect(sent()).toEqual(["http://h", "http://h"]);
    warn.mockRestore();
  });

  it("resolves an endpoint to the proxy address after registering it", async () => {
    expect(resolveModelEndpoint("http://h:1234/v1")).toBe("http://127.0.0.1:4555");
    await flush();
    expect(sent()).toEqual(["http://h:1234"]);
    expect(resolveModelEndpoint("")).toBe("");
    delete window.__HALVEX_MODEL_PROXY__;
    expect(resolveModelEndpoint("http://h:1234/v1/")).toBe("http://h:1234");
  });
});
