import { act, render } from "@testing-library/react";
import { installFakeBridge, type FakeBridge } from "../platform/fake-bridge";
import {
  CLI_AVAILABILITY_KEY,
  cliProbeCommands,
  isCliMissing,
  preferredCli,
  refreshCliAvailability,
  resetCliAvailabilityForTests,
  subscribeCliAvailability,
  useCliAvailability,
} from "./cliAvailability";

let bridge: FakeBridge;
let found: Record<string, boolean>;

beforeEach(() => {
  localStorage.clear();
  resetCliAvailabilityForTests();
  found = { claude: true, grok: true, opencode: true, codex: false, gemini: true, aider: true };
  bridge = installFakeBridge({
    cli_probe: (args) => (args.ids as string[]).map((id) => ({ id, found: found[id] ?? false, path: null, version: null })),
  });
});

afterEach(() => {
  vi.useRealTimers();
  bridge.uninstall();
  resetCliAvailabilityForTests();
});

const probes = () => bridge.calls.filter((c) => c.cmd === "cli_probe");

describe("CLI availability", () => {
  it("probes the catalogue commands without versions", async () => {
    expect(cliProbeCommands).toEqual(["claude", "grok", "opencode", "codex", "gemini", "aider"]);
    await refreshCliAvailability();
    expect(probes()[0].args).toEqual({ ids: cliProbeCommands, withVersion: false });
    expect(JSON.parse(localStorage.getItem(CLI_AVAILABILITY_KEY)!)).toEqual(found);
  });

  it("knows nothing missing before the first probe", () => {
    expect(isCliMissing("codex")).toBe(false);
    expect(preferredCli("codex")).toBe("codex");
  });

  it("reports a CLI the probe did not find and prefers the next one", async () => {
    await refreshCliAvailability();
    expect(isCliMissing("codex")).toBe(true);
    expect(isCliMissing("claude")).toBe(false);
    expect(isCliMissing("localaider")).toBe(false);
    expect(isCliMissing("none")).toBe(false);
    expect(isCliMissing("zzz")).toBe(false);
    expect(preferredCli("codex")).toBe("claude");
    expect(preferredCli("gemini")).toBe("gemini");
  });

  it("falls back to the built-in agent when every CLI is missing", () => {
    localStorage.setItem(CLI_AVAILABILITY_KEY, JSON.stringify(Object.fromEntries(cliProbeCommands.map((c) => [c, false]))));
    expect(preferredCli("claude")).toBe("localaider");
  });

  it.each([["{bad"], ['["x"]'], ["null"]])("treats a stored %s as nothing known", (raw) => {
    localStorage.setItem(CLI_AVAILABILITY_KEY, raw);
    expect(isCliMissing("codex")).toBe(false);
  });

  it("reads a stored cache", () => {
    localStorage.setItem(CLI_AVAILABILITY_KEY, '{"codex":false,"claude":"yes"}');
    expect(isCliMissing("codex")).toBe(true);
    expect(isCliMissing("claude")).toBe(false);
  });

  it("starts one probe for two refreshes within 10 s, and a forced one afterwards", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(1_000_000);
    await refreshCliAvailability();
    vi.setSystemTime(1_005_000);
    await refreshCliAvailability();
    expect(probes()).toHaveLength(1);
    await refreshCliAvailability(true);
    expect(probes()).toHaveLength(2);
    vi.setSystemTime(1_016_000);
    await refreshCliAvailability();
    expect(probes()).toHaveLength(3);
  });

  it("shares a refresh in flight, even with force", async () => {
    let release!: () => void;
    bridge.handle("cli_probe", () => new Promise((r) => (release = () => r([]))));
    const a = refreshCliAvailability();
    const b = refreshCliAvailability(true);
    expect(b).toBe(a);
    release();
    await a;
    expect(probes()).toHaveLength(1);
  });

  it("changes nothing when the probe fails", async () => {
    localStorage.setItem(CLI_AVAILABILITY_KEY, '{"codex":false}');
    bridge.handle("cli_probe", () => Promise.reject("probe failed"));
    const fn = vi.fn();
    subscribeCliAvailability(fn);
    await refreshCliAvailability(true);
    expect(fn).not.toHaveBeenCalled();
    expect(isCliMissing("codex")).toBe(true);
  });

  it("notifies subscribers only when the answer differs", async () => {
    const fn = vi.fn();
    subscribeCliAvailability(fn);
    await refreshCliAvailability(true);
    expect(fn).toHaveBeenCalledTimes(1);
    await refreshCliAvailability(true);
    expect(fn).toHaveBeenCalledTimes(1);
    found.codex = true;
    await refreshCliAvailability(true);
    expect(fn).toHaveBeenCalledTimes(2);
  });

  it("refreshes when the window regains the focus, with one listener for many subscribers", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(0);
    const un1 = subscribeCliAvailability(() => {});
    subscribeCliAvailability(() => {});
    await refreshCliAvailability(); // joins the refresh the subscriptions started
    expect(probes()).toHaveLength(1);
    vi.setSystemTime(20_000);
    window.dispatchEvent(new Event("focus"));
    await refreshCliAvailability(); // joins the one the focus started
    expect(probes()).toHaveLength(2);
    un1();
  });

  it("re-renders a component when the cache changes", async () => {
    function Probe() {
      const { isMissing } = useCliAvailability();
      return <span>{isMissing("codex") ? "missing" : "ok"}</span>;
    }
    const view = render(<Probe />);
    expect(view.container.textContent).toBe("ok");
    await act(async () => {
      await refreshCliAvailability();
    });
    expect(view.container.textContent).toBe("missing");
  });
});
