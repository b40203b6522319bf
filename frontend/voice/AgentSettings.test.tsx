import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { FakeHandler } from "../platform/fake-bridge";
import type { AppSettings } from "../state/settings/defaults";
import { clearShellViews } from "../ui/slots";
import { renderApp, settle, type AppHarness } from "../test/render-app";
import AgentSettings from "./AgentSettings";

let harness: AppHarness | undefined;
afterEach(() => {
  harness?.unmount();
  harness = undefined;
  clearShellViews();
});

async function mount(settings: Partial<AppSettings> = {}, answers: Record<string, FakeHandler> = {}) {
  harness = await renderApp(answers, <AgentSettings />);
  if (Object.keys(settings).length > 0) act(() => harness!.app().actions.updateSettings(settings));
  await settle();
  return harness;
}

const settings = () => harness!.app().state.settings;
const group = (name: string) => screen.getByRole("group", { name });

describe("AgentSettings", () => {
  it("shows only the switch while the agent is off", async () => {
    await mount();
    expect(
      screen.getByText("A floating voice assistant you can talk to. Speech-to-text runs on-device; replies come from your Claude login."),
    ).toBeTruthy();
    expect(screen.queryByRole("group", { name: "Model" })).toBeNull();
    fireEvent.click(screen.getByRole("switch", { name: "Enable Halvex Agent" }));
    expect(settings().agentEnabled).toBe(true);
    for (const name of ["Model", "Guidance", "Project control", "Transcription", "Listening", "Voice"]) expect(group(name)).toBeTruthy();
    fireEvent.click(screen.getByRole("switch", { name: "Enable Halvex Agent" }));
    expect(screen.queryByRole("group", { name: "Voice" })).toBeNull();
  });

  it("writes each choice at once", async () => {
    await mount({ agentEnabled: true });
    const models = within(screen.getByRole("radiogroup", { name: "Agent model" })).getAllByRole("radio");
    expect(models.map((r) => r.textContent)).toEqual([
      "Haiku 4.5Fastest — best for quick back-and-forth",
      "Sonnet 4.6Balanced — smarter, a touch slower",
      "Opus 4.8Most capable — slowest to respond",
    ]);
    fireEvent.click(models[2]);
    expect(settings().agentModel).toBe("opus");
    fireEvent.change(screen.getByRole("textbox", { name: "Guidance" }), { target: { value: "Be terse." } });
    expect(settings().agentGuidance).toBe("Be terse.");
    fireEvent.click(screen.getByRole("switch", { name: "Drive my project" }));
    expect(settings().agentDirectorEnabled).toBe(false);

    expect(screen.queryByRole("slider", { name: "Mic sensitivity" })).toBeNull();
    fireEvent.click(screen.getByRole("radio", { name: /^Continuous/ }));
    expect(settings().agentListenMode).toBe("continuous");
    fireEvent.change(screen.getByRole("slider", { name: "Mic sensitivity" }), { target: { value: "37" } });
    expect(settings().agentVadSensitivity).toBe(0.37);
    fireEvent.change(screen.getByRole("slider", { name: "Speaking speed" }), { target: { value: "150" } });
    expect(settings().agentSpeed).toBe(1.5);
    fireEvent.click(screen.getByRole("switch", { name: "Speak replies aloud" }));
    expect(settings().agentSpeakReplies).toBe(false);
    expect(screen.queryByRole("slider", { name: "Speaking speed" })).toBeNull();
  });

  it("takes the Groq key masked and keeps it out of the stored settings", async () => {
    await mount({ agentEnabled: true });
    expect(screen.queryByLabelText("Groq API key")).toBeNull();
    fireEvent.click(screen.getByRole("radio", { name: /^Groq \(cloud\)/ }));
    const key = screen.getByLabelText("Groq API key") as HTMLInputElement;
    expect([key.type, key.getAttribute("autocomplete"), key.getAttribute("spellcheck")]).toEqual(["password", "off", "false"]);
    fireEvent.change(key, { target: { value: "gsk_secret" } });
    expect(settings().agentGroqApiKey).toBe("gsk_secret");
    await settle();
    const stored = Object.keys(window.localStorage)
      .map((k) => window.localStorage.getItem(k) ?? "")
      .join("\n");
    expect(stored).not.toContain("gsk_secret");
    expect(screen.getByText(/falls back to on-device whisper\./)).toBeTruthy();
  });

  it("records a hotkey, ignores lone modifiers, cancels on Escape and clears", async () => {
    await mount({ agentEnabled: true, agentHotkey: "CommandOrControl+Alt+K" }, { agent_set_hotkey: () => null });
    const recorder = screen.getByTitle("Click, then press your shortcut");
    expect([...recorder.querySelectorAll("kbd")].map((k) => k.textContent)).toEqual(["Ctrl", "Alt", "K"]);
    fireEvent.click(recorder);
    expect(recorder.textContent).toBe("Press keys… Esc to cancel");
    fireEvent.keyDown(window, { key: "Shift", shiftKey: true });
    expect(recorder.textContent).toBe("Press keys… Esc to cancel");
    fireEvent.keyDown(window, { key: "Escape" });
    expect(settings().agentHotkey).toBe("CommandOrControl+Alt+K");
    fireEvent.click(recorder);
    fireEvent.keyDown(window, { key: "a", ctrlKey: true, shiftKey: true });
    await settle();
    expect(settings().agentHotkey).toBe("CommandOrControl+Shift+A");
    fireEvent.click(screen.getByRole("button", { name: "Clear" }));
    expect(settings().agentHotkey).toBe("");
    expect(recorder.textContent).toBe("Click to set a shortcut");
    expect(screen.queryByRole("button", { name: "Clear" })).toBeNull();
  });

  it("reads the physical key and keeps recording through a key that can't stand alone", async () => {
    const h = await mount({ agentEnabled: true, agentHotkey: "CommandOrControl+Alt+K" }, { agent_set_hotkey: () => null });
    const recorder = screen.getByTitle("Click, then press your shortcut");
    fireEvent.click(recorder);
    fireEvent.keyDown(window, { key: "a", code: "KeyA" });
    expect(screen.getByRole("alert").textContent).toBe(
      "Add Ctrl, Alt or Shift: a key on its own would be taken from every program. Only F1–F24 may stand alone.",
    );
    expect(recorder.textContent).toBe("Press keys… Esc to cancel");
    await settle();
    expect(settings().agentHotkey).toBe("CommandOrControl+Alt+K");
    expect(h.fake.calls.filter((c) => c.cmd === "agent_set_hotkey")).toEqual([]);

    fireEvent.keyDown(window, { key: "!", code: "Digit1", ctrlKey: true, shiftKey: true });
    await settle();
    expect(h.fake.calls.filter((c) => c.cmd === "agent_set_hotkey").map((c) => c.args)).toEqual([
      { accelerator: "CommandOrControl+Shift+1" },
    ]);
    expect(settings().agentHotkey).toBe("CommandOrControl+Shift+1");
    expect(screen.queryByRole("alert")).toBeNull();
    expect([...recorder.querySelectorAll("kbd")].map((k) => k.textContent)).toEqual(["Ctrl", "Shift", "1"]);

    fireEvent.click(recorder);
    fireEvent.keyDown(window, { key: "F9", code: "F9" });
    await settle();
    expect(settings().agentHotkey).toBe("F9");
  });

  it("shows the desktop's refusal under the recorder and keeps the previous hotkey", async () => {
    await mount(
      { agentEnabled: true, agentHotkey: "CommandOrControl+Alt+K" },
      {
        agent_set_hotkey: () => {
          throw "Couldn't register hotkey: another program already uses that key combination";
        },
      },
    );
    const recorder = screen.getByTitle("Click, then press your shortcut");
    fireEvent.click(recorder);
    fireEvent.keyDown(window, { key: "J", code: "KeyJ", ctrlKey: true, altKey: true });
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Couldn't register hotkey: another program already uses that key combination");
    expect(settings().agentHotkey).toBe("CommandOrControl+Alt+K");
    expect([...recorder.querySelectorAll("kbd")].map((k) => k.textContent)).toEqual(["Ctrl", "Alt", "K"]);
  });

  it("offers the neural voices and reports a missing download command in one sentence", async () => {
    await mount(
      { agentEnabled: true },
      {
        agent_kokoro_status: () => ({ downloaded: false, totalMb: 120 }),
        agent_download_kokoro: () => Promise.reject("agent_download_kokoro is not available yet."),
      },
    );
    expect(screen.getByText("Heart · American Female — Warm and natural — the flagship · 120 MB one-time download")).toBeTruthy();
    const select = screen.getByRole("combobox", { name: "Neural voice" });
    expect([...select.querySelectorAll("optgroup")].map((g) => g.label)).toEqual(["American", "British"]);
    fireEvent.change(select, { target: { value: "bm_george" } });
    expect(settings().agentVoice).toBe("bm_george");
    fireEvent.click(screen.getByRole("button", { name: "Get voices (120 MB)" }));
    expect(screen.getByRole("button", { name: "Downloading… 0%" })).toBeTruthy();
    await settle();
    expect(screen.getByText("agent_download_kokoro is not available yet.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Get voices (120 MB)" })).toBeTruthy();
  });

  it("follows a voice download and previews and removes the voices", async () => {
    await mount(
      { agentEnabled: true, agentSpeed: 1.25 },
      {
        agent_kokoro_status: () => ({ downloaded: false, totalMb: 120 }),
        agent_download_kokoro: () => null,
        agent_preview_voice: () => null,
        agent_delete_kokoro: () => 120,
      },
    );
    fireEvent.click(screen.getByRole("button", { name: "Get voices (120 MB)" }));
    act(() => harness!.fake.emit("agent://model-progress", { id: "kokoro", received: 42, total: 100 }));
    act(() => harness!.fake.emit("agent://model-progress", { id: "base.en", received: 1, total: 100 }));
    expect(screen.getByRole("button", { name: "Downloading… 42%" })).toBeTruthy();
    act(() => harness!.fake.emit("agent://model-ready", { id: "kokoro", ok: true, message: "Neural voices ready." }));
    fireEvent.click(screen.getByRole("button", { name: "▶ Preview" }));
    expect(harness!.fake.calls.find((c) => c.cmd === "agent_preview_voice")?.args).toEqual({ voice: "af_heart", speed: 1.25 });
    fireEvent.click(screen.getByRole("button", { name: "Remove" }));
    await settle();
    expect(screen.getByRole("button", { name: "Get voices (120 MB)" })).toBeTruthy();
  });
});
