import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../platform/fake-bridge";
import { freePort, loopbackHttp, startSidecarStandIn, type SidecarStandIn } from "../test/sidecar-stand-in";
import { getGithubConnection, removeGithubConnection, saveGithubConnection, syncGithubConnection } from "./github";
import { createLane, observeLane, reconcileLanes, teardownTerminalLane } from "./lanes";
import { HalvexosError, resetSidecarForTests, SIDECAR_BASE_KEY, sidecarFetch } from "./sidecar";
import { fetchDailyUsage } from "./usage";
import { fetchWorkCard, fetchWorkCards } from "./work-cards";

let bridge: FakeBridge;
const standIns: SidecarStandIn[] = [];

async function standIn(env: Record<string, string> = {}): Promise<SidecarStandIn> {
  const s = await startSidecarStandIn(env);
  standIns.push(s);
  return s;
}

/** A bridge whose native side knows the sidecar at `url` with `token`, and sends HTTP for real. */
function nativeSide(url: string, token: string, live: () => unknown = () => "") {
  bridge = installFakeBridge({
    halvexos_url: () => url,
    halvexos_token: () => token,
    halvexos_resolve_live: live,
    "plugin:http|fetch": loopbackHttp,
  });
}

const asked = (cmd: string) => bridge.calls.filter((c) => c.cmd === cmd).length;
const unreachable = (url: string, why: string) =>
  `Can't reach the HalvexOS sidecar at ${url} (${why}). Is it running? (Aspire AppHost → 'halvexos')`;

beforeEach(() => resetSidecarForTests());
afterEach(async () => {
  bridge?.uninstall();
  localStorage.clear();
  vi.restoreAllMocks();
  while (standIns.length) await standIns.pop()!.stop();
});

// Each case starts the stand-in program: more than the default time on a busy machine.
describe("sidecar client against the stand-in", { timeout: 30_000 }, () => {
  it("sends the session token, asks for address and token once, and reads daily usage", async () => {
    const s = await standIn();
    nativeSide(`${s.url}/`, `  ${s.token}\n`);
    const [first, second] = await Promise.all([fetchDailyUsage(190), fetchDailyUsage()]);
    expect(first).toEqual([]);
    expect(second).toEqual([]);
    // The two requests run at once and may arrive in either order.
    expect(
      s
        .requests()
        .map((r) => [r.method, r.path, r.token])
        .sort(),
    ).toEqual([
      ["GET", "/usage/daily?days=190", true],
      ["GET", "/usage/daily?days=60", true],
    ]);
    expect([asked("halvexos_url"), asked("halvexos_token")]).toEqual([1, 1]);
  });

  it("keeps every id one path segment and encodes the repository folder", async () => {
    const s = await standIn();
    nativeSide(s.url, s.token);
    await getGithubConnection("../../shutdown", "/home/me/my repo");
    await teardownTerminalLane("t/../../usage/daily");
    await expect(observeLane("a?b#c")).resolves.toEqual({ changedFiles: 0 });
    // The stand-in keeps no work cards: the request still shows how the ids travelled.
    await expect(fetchWorkCards("team a&b")).rejects.toMatchObject({ status: 404 });
    await expect(fetchWorkCard("../health")).rejects.toMatchObject({ status: 404 });
    expect(s.requests().map((r) => r.path)).toEqual([
      "/connections/github/..%2F..%2Fshutdown?repoPath=%2Fhome%2Fme%2Fmy%20repo",
      "/solo/terminals/t%2F..%2F..%2Fusage%2Fdaily/teardown",
      "/solo/lanes/a%3Fb%23c/observe",
      "/work-cards?workspaceId=team%20a%26b",
      "/work-cards/..%2Fhealth",
    ]);
  });

  it("sends JSON bodies with their type, and POSTs without a body carry none", async () => {
    const s = await standIn();
    nativeSide(s.url, s.token);
    const lane = await createLane({ workspaceId: "w", terminalId: "t", slotId: "s", resume: true, repoPath: "/r", isAgentLane: false });
    expect(lane).toEqual({ laneId: "lane-1", worktreePath: "/tmp/lanes/lane-1" });
    await expect(reconcileLanes([{ workspaceId: "w", terminalIds: ["t"], slotIds: ["s"] }])).resolves.toBeUndefined();
    await teardownTerminalLane("t");
    expect(s.requests().map((r) => [r.path, r.contentType, r.body])).toEqual([
      [
        "/solo/lanes",
        "application/json",
        '{"workspaceId":"w","terminalId":"t","slotId":"s","resume":true,"repoPath":"/r","isAgentLane":false}',
      ],
      ["/solo/reconcile", "application/json", '{"live":[{"workspaceId":"w","terminalIds":["t"],"slotIds":["s"]}]}'],
      ["/solo/terminals/t/teardown", null, ""],
    ]);
  });

  it("turns HTTP failures into HalvexosError with the sidecar's words or the status", async () => {
    const s = await standIn();
    nativeSide(s.url, s.token);
    const missing = await removeGithubConnection("p1").catch((e: unknown) => e);
    expect(missing).toBeInstanceOf(HalvexosError);
    expect(missing).toMatchObject({ name: "HalvexosError", message: "This project has no GitHub connection.", status: 404 });

    resetSidecarForTests();
    nativeSide(s.url, "not-the-token");
    await expect(fetchDailyUsage()).rejects.toMatchObject({ message: "HalvexOS request failed: 401 Unauthorized", status: 401 });
    // An HTTP error is an answer: nobody is asked where the sidecar went.
    expect(asked("halvexos_resolve_live")).toBe(0);
  });

  it("saves, syncs and removes a GitHub link", async () => {
    const s = await standIn({ FAKE_GH_DETECTED: "octo/site", FAKE_GH_SYNC: '{"ok":false,"detail":"rate limited"}' });
    nativeSide(s.url, s.token);
    const before = await getGithubConnection("p1", "/r");
    expect(before).toMatchObject({ connection: null, detectedSlug: "octo/site", status: { authenticated: true, login: "octo" } });
    const saved = await saveGithubConnection("p1", { repoPath: "/r", slug: "octo/site", importIssues: true });
    expect(saved).toMatchObject({ slug: "octo/site", importIssues: true, importLimit: 25 });
    expect(JSON.parse(s.requests().at(-1)!.body)).toEqual({ workspaceId: "p1", repoPath: "/r", slug: "octo/site", importIssues: true });
    await expect(syncGithubConnection("p1")).resolves.toEqual({ ok: false, detail: "rate limited" });
    expect((await getGithubConnection("p1")).connection?.lastSyncDetail).toBe("rate limited");
    await expect(removeGithubConnection("p1")).resolves.toBeUndefined();
    expect((await getGithubConnection("p1")).connection).toBeNull();
  });

  it("finds a sidecar that moved, retries there once, and stays there", async () => {
    const gone = await standIn();
    const moved = await standIn();
    await gone.stop();
    // The moved sidecar was started by the same desktop: same token.
    const info = vi.spyOn(console, "info").mockImplementation(() => {});
    nativeSide(gone.url, moved.token, () => `${moved.url}/`);
    await expect(fetchDailyUsage(7)).resolves.toEqual([]);
    await expect(fetchDailyUsage(8)).resolves.toEqual([]);
    expect(moved.requests().map((r) => r.path)).toEqual(["/usage/daily?days=7", "/usage/daily?days=8"]);
    expect(asked("halvexos_resolve_live")).toBe(1);
    expect(info).toHaveBeenCalledWith(`HalvexOS moved: ${gone.url} → ${moved.url} (recovered via endpoint discovery)`);
  });

  it.each([
    ["nothing live", ""],
    ["the same address", "same"],
    ["an address off this machine", "http://10.1.2.3:5280"],
    ["a failed lookup", "throw"],
  ])("reports an unreachable sidecar with its address when rediscovery finds %s", async (_, found) => {
    const url = `http://127.0.0.1:${await freePort()}`;
    nativeSide(url, "tok", () => {
      if (found === "throw") throw "no sidecar";
      return found === "same" ? url : found;
    });
    const failure = await fetchDailyUsage().catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(HalvexosError);
    expect((failure as HalvexosError).message).toBe(
      unreachable(url, `error sending request for url (${url}/usage/daily?days=60): ECONNREFUSED`),
    );
    expect((failure as HalvexosError).status).toBeUndefined();
  });

  it("uses the address override as it is, without asking the native side or rediscovering", async () => {
    const s = await standIn();
    const url = `http://127.0.0.1:${await freePort()}`;
    localStorage.setItem(SIDECAR_BASE_KEY, `${url}//`);
    nativeSide(s.url, s.token, () => s.url);
    await expect(fetchDailyUsage()).rejects.toThrow(
      unreachable(url, `error sending request for url (${url}/usage/daily?days=60): ECONNREFUSED`),
    );
    expect([asked("halvexos_url"), asked("halvexos_resolve_live")]).toEqual([0, 0]);
  });

  it("falls back to the usual address when the native side names none, and answers undefined for an empty reply", async () => {
    bridge = installFakeBridge({
      halvexos_url: () => "   ",
      halvexos_token: () => Promise.reject("no state"),
      "plugin:http|fetch": (args) => ({ status: 200, statusText: "OK", body: "", url: args.url }),
    });
    await expect(sidecarFetch("/x")).resolves.toBeUndefined();
    const call = bridge.calls.find((c) => c.cmd === "plugin:http|fetch")!;
    expect(call.args.url).toBe("http://127.0.0.1:5280/x");
    expect(call.args.headers).toEqual([]);
  });
});
