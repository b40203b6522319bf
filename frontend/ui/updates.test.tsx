import { act, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { FakeHandler } from "../platform/fake-bridge";
import { renderApp, settle, type AppHarness } from "../test/render-app";
import { useNotifications } from "./notifications";
import { updateSummary } from "./update-summary";
import { UPDATE_CHECK_INTERVAL_MS, useUpdates, type UpdatesApi } from "./updates";

const app = (latestVersion: string | null, available = true) => ({ available, currentVersion: "0.9.6", latestVersion, notes: null });
const voiceApp = (latestVersion: string, available = true) => ({ available, currentVersion: "1.0", latestVersion, notes: null });
const installedVoice = () => ({ installed: true, path: "/opt/v", running: false, pid: null, uptimeSecs: null, version: "1.0" });

let updates: UpdatesApi;
let notes: ReturnType<typeof useNotifications>;
function Probe() {
  updates = useUpdates();
  notes = useNotifications();
  return null;
}

const toasts = () => screen.queryAllByRole("status").map((t) => `${t.className.replace("toast toast-", "")}: ${t.textContent}`);

describe("update summary", () => {
  it.each([
    [app("1.2.0"), null, "Update available: Halvex 1.2.0"],
    [app("1.2.0"), voiceApp("2.0"), "Update available: Halvex 1.2.0 + Voice 2.0"],
    [app(null), voiceApp("2.0"), "Update available: Voice 2.0"],
    [app("1.2.0", false), voiceApp("2.0", false), null],
    [null, null, null],
  ])("%j with voice %j gives %j", (result, voice, expected) => {
    expect(updateSummary(result, voice)).toBe(expected);
  });
});

describe("UpdateProvider", () => {
  let harness: AppHarness | undefined;
  afterEach(() => {
    harness?.unmount();
    vi.useRealTimers();
  });

  const start = async (answers: Record<string, FakeHandler>) => {
    harness = await renderApp(answers, <Probe />);
    await settle();
  };

  it("shows nothing while the native updater is not available yet", async () => {
    await start({});
    expect(toasts()).toEqual([]);
    expect(updates.result).toBeNull();
    expect(harness!.app().state.settings.lastUpdateCheckAt).toBeUndefined();
    expect(notes.notes).toEqual([]);
  });

  it("announces an update found by the automatic check once, and records the check time", async () => {
    let latest = "1.2.0";
    await start({ check_for_updates: () => app(latest) });
    expect(toasts()).toEqual(["info: Update available: Halvex 1.2.0 — update from the sidebar."]);
    expect(updates.available).toBe(true);
    expect(harness!.app().state.settings.lastUpdateCheckAt).toMatch(/^\d{4}-\d\d-\d\dT/);
    latest = "1.3.0";
    await act(() => updates.check());
    expect(toasts()).toHaveLength(1);
    expect(notes.notes.map((n) => n.id)).toEqual(["update:1.3.0", "update:1.2.0"]);
    expect(notes.notes[1]).toMatchObject({
      icon: "refresh",
      tone: "accent",
      title: "Update ready",
      body: "Halvex 1.2.0 is ready to install — update from the sidebar.",
      unread: true,
    });
  });

  it.each([
    ["an application update", { check_for_updates: () => app("1.2.0") }, "info: Update available: Halvex 1.2.0"],
    [
      "both updates",
      { check_for_updates: () => app("1.2.0"), voice_status: installedVoice, voice_check_update: () => voiceApp("2.0") },
      "info: Update available: Halvex 1.2.0 + Voice 2.0",
    ],
    ["nothing new", { check_for_updates: () => app(null, false) }, "success: You're on the latest version."],
    [
      "a failing check",
      {
        check_for_updates: () => {
          throw "Couldn't check for updates: offline";
        },
      },
      "error: Couldn't check for updates: offline",
    ],
    [
      "a failing voice check",
      {
        check_for_updates: () => app(null, false),
        voice_status: installedVoice,
        voice_check_update: () => {
          throw "boom";
        },
      },
      "success: You're on the latest version.",
    ],
  ])("a manual check with %s shows one toast", async (_label, answers, toast) => {
    await start({ check_for_updates: () => app(null, false) });
    for (const [cmd, handler] of Object.entries(answers)) harness!.fake.handle(cmd, handler as FakeHandler);
    await act(() => updates.check({ manual: true }));
    expect(toasts()).toEqual([toast]);
  });

  it("asks the Voice channel while the application's update host can't be reached", async () => {
    await start({
      check_for_updates: () => {
        throw "Couldn't check for updates: offline";
      },
      voice_status: installedVoice,
      voice_check_update: () => voiceApp("2.0"),
    });
    expect(updates.voiceAvailable).toBe(true);
    expect(updates.result).toBeNull();
    expect(toasts()).toEqual(["info: Update available: Voice 2.0 — update from the sidebar."]);
    // The application's check did not succeed, so it is not recorded as done.
    expect(harness!.app().state.settings.lastUpdateCheckAt).toBeUndefined();
  });

  it("keeps the last result when a later check fails", async () => {
    await start({ check_for_updates: () => app("1.2.0") });
    harness!.fake.handle("check_for_updates", () => {
      throw "offline";
    });
    await act(() => updates.check());
    expect(updates.result?.latestVersion).toBe("1.2.0");
  });

  it("installs a voice update first and then checks again instead of installing the application", async () => {
    await start({
      check_for_updates: () => app(null, false),
      voice_status: installedVoice,
      voice_check_update: () => voiceApp("2.0"),
      voice_update: () => null,
      install_update: () => null,
    });
    expect(updates.voiceAvailable).toBe(true);
    harness!.fake.calls.length = 0;
    await act(() => updates.install());
    expect(harness!.fake.calls.map((c) => c.cmd)).toEqual(["voice_update", "check_for_updates", "voice_status", "voice_check_update"]);
    expect(updates.installing).toBe(false);
  });

  it("stops after a failing voice update and shows its error", async () => {
    await start({
      check_for_updates: () => app("1.2.0"),
      voice_status: installedVoice,
      voice_check_update: () => voiceApp("2.0"),
      voice_update: () => {
        throw "boom";
      },
      install_update: () => null,
    });
    await act(() => updates.install());
    expect(harness!.fake.calls.some((c) => c.cmd === "install_update")).toBe(false);
    expect(toasts()).toContain("error: boom");
  });

  it("installs an available application update", async () => {
    await start({ check_for_updates: () => app("1.2.0"), install_update: () => null });
    await act(() => updates.install());
    expect(harness!.fake.calls.filter((c) => c.cmd === "install_update")).toHaveLength(1);
  });

  it("checks at mount and then every six hours", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "setTimeout", "clearTimeout"] });
    await start({});
    const checks = () => harness!.fake.calls.filter((c) => c.cmd === "check_for_updates").length;
    expect(checks()).toBe(1);
    await act(async () => {
      vi.advanceTimersByTime(UPDATE_CHECK_INTERVAL_MS - 1);
    });
    expect(checks()).toBe(1);
    await act(async () => {
      vi.advanceTimersByTime(1);
    });
    expect(checks()).toBe(2);
  });
});
