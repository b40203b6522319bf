import { act, fireEvent, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { FakeHandler } from "../../platform/fake-bridge";
import { renderApp, settle, type AppHarness } from "../../test/render-app";
import { VOICE_STATUS_POLL_MS } from "./VoiceAppButton";

const status = (installed: boolean, running: boolean) => () => ({
  installed,
  running,
  path: null,
  pid: null,
  uptimeSecs: null,
  version: null,
});

describe("Halvex Voice button", () => {
  let harness: AppHarness | undefined;
  afterEach(() => {
    harness?.unmount();
    vi.useRealTimers();
  });
  const button = () => screen.getByRole("button", { name: "Halvex Voice" });
  const toasts = () => screen.queryAllByRole("status").map((t) => t.textContent);

  it.each([
    [status(false, false), "Install & start Halvex Voice", "false"],
    [status(true, false), "Start Halvex Voice", "false"],
    [status(true, true), "Halvex Voice is running — click to stop", "true"],
  ])("shows its state (%#)", async (voice_status, tooltip, pressed) => {
    harness = await renderApp({ voice_status });
    expect(button().getAttribute("title")).toBe(tooltip);
    expect(button().getAttribute("aria-pressed")).toBe(pressed);
  });

  it.each([
    ["stops a running application", status(true, true), {}, "voice_quit", "Halvex Voice stopped."],
    ["starts an installed application", status(true, false), {}, "voice_install", "Halvex Voice is running."],
    ["installs and starts a missing application", status(false, false), {}, "voice_install", "Halvex Voice installed and started."],
    [
      "shows a failure as its text",
      status(true, true),
      {
        voice_quit: () => {
          throw "Halvex Voice isn't running.";
        },
      },
      "voice_quit",
      "Halvex Voice isn't running.",
    ],
  ])("%s", async (_label, voice_status, extra: Record<string, FakeHandler>, cmd, toast) => {
    harness = await renderApp({ voice_status, voice_quit: () => null, voice_install: () => null, ...extra });
    fireEvent.click(button());
    await settle(10);
    expect(harness.fake.calls.filter((c) => c.cmd === cmd)).toHaveLength(1);
    expect(toasts()).toContain(toast);
    expect((button() as HTMLButtonElement).disabled).toBe(false);
  });

  it("shows the latest progress text while it works", async () => {
    let finish!: () => void;
    harness = await renderApp({ voice_status: status(false, false), voice_install: () => new Promise<void>((r) => (finish = r)) });
    fireEvent.click(button());
    await settle();
    expect(button().getAttribute("title")).toBe("Starting Halvex Voice…");
    act(() => harness!.fake.emit("voice-setup://progress", "Downloading 40%"));
    expect(button().getAttribute("title")).toBe("Downloading 40%");
    expect((button() as HTMLButtonElement).disabled).toBe(true);
    await act(async () => finish());
    await settle(10);
    expect(button().getAttribute("title")).toBe("Install & start Halvex Voice");
  });

  it("reads the status every five seconds and keeps the last one when a read fails", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    let running = true;
    harness = await renderApp({ voice_status: () => ({ installed: true, running }) });
    expect(button().getAttribute("aria-pressed")).toBe("true");
    harness.fake.handle("voice_status", () => {
      throw "gone";
    });
    await act(async () => void vi.advanceTimersByTime(VOICE_STATUS_POLL_MS));
    await settle();
    expect(button().getAttribute("aria-pressed")).toBe("true");
    running = false;
    harness.fake.handle("voice_status", () => ({ installed: true, running }));
    await act(async () => void vi.advanceTimersByTime(VOICE_STATUS_POLL_MS));
    await settle();
    expect(button().getAttribute("aria-pressed")).toBe("false");
  });
});
