import { installFakeBridge, type FakeBridge } from "../platform/fake-bridge";
import { createLane, observeLane, reconcileLanes } from "./lanes";
import { SESSION_TOKEN_HEADER, resetSidecarForTests, sidecarPost } from "./sidecar";

let bridge: FakeBridge;
let token: string;
let answer: (args: Record<string, unknown>) => unknown;

beforeEach(() => {
  resetSidecarForTests();
  token = "tok";
  answer = () => ({ status: 200, body: '{"ok":true}' });
  bridge = installFakeBridge({
    halvexos_url: () => "http://127.0.0.1:5280/",
    halvexos_token: () => token,
    "plugin:http|fetch": (args) => answer(args),
  });
});

afterEach(() => bridge.uninstall());

const fetches = () => bridge.calls.filter((c) => c.cmd === "plugin:http|fetch").map((c) => c.args);

describe("sidecar client", () => {
  it("posts JSON with the session token and asks for the address once", async () => {
    await expect(sidecarPost("/x", { a: 1 })).resolves.toEqual({ ok: true });
    await sidecarPost("/y", null);
    expect(fetches()).toEqual([
      {
        url: "http://127.0.0.1:5280/x",
        method: "POST",
        headers: [
          ["Content-Type", "application/json"],
          [SESSION_TOKEN_HEADER, "tok"],
        ],
        body: '{"a":1}',
      },
      {
        url: "http://127.0.0.1:5280/y",
        method: "POST",
        headers: [
          ["Content-Type", "application/json"],
          [SESSION_TOKEN_HEADER, "tok"],
        ],
        body: "{}",
      },
    ]);
    expect(bridge.calls.filter((c) => c.cmd === "halvexos_url")).toHaveLength(1);
  });

  it("sends no token header without a token", async () => {
    token = "";
    await sidecarPost("/x", {});
    expect(fetches()[0].headers).toEqual([["Content-Type", "application/json"]]);
  });

  it.each([
    [() => ({ status: 500, statusText: "Internal Server Error" }), "HalvexOS request failed: 500 Internal Server Error"],
    [() => Promise.reject("connection refused"), "Can't reach the HalvexOS sidecar at http://127.0.0.1:5280 (connection refused)."],
  ])("rejects with one sentence (%#)", async (a, text) => {
    answer = a;
    await expect(sidecarPost("/x", {})).rejects.toBe(text);
  });

  it("asks for the address again after a failed lookup", async () => {
    bridge.handle("halvexos_url", () => Promise.reject("no sidecar"));
    await expect(sidecarPost("/x", {})).rejects.toBe("no sidecar");
    bridge.handle("halvexos_url", () => "http://127.0.0.1:5280");
    await expect(sidecarPost("/x", {})).resolves.toEqual({ ok: true });
  });

  it("reads lane answers defensively", async () => {
    answer = () => ({ status: 200, body: '{"laneId":"","worktreePath":5}' });
    await expect(
      createLane({ workspaceId: "w", terminalId: "t", slotId: "s", resume: true, repoPath: "/r", isAgentLane: false }),
    ).resolves.toEqual({
      laneId: null,
      worktreePath: null,
    });
    answer = () => ({ status: 200, body: '{"changedFiles":"many"}' });
    await expect(observeLane("l/1")).resolves.toEqual({ changedFiles: 0 });
    expect(fetches().at(-1)!.url).toBe("http://127.0.0.1:5280/solo/lanes/l%2F1/observe");
    answer = () => ({ status: 204 });
    await expect(reconcileLanes([])).resolves.toBeUndefined();
  });
});
