import { act, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import type { FakeHandler } from "../platform/fake-bridge";
import type { AppSettings } from "../state/settings/defaults";
import { useAppSelector } from "../ui/app-store";
import { clearShellViews } from "../ui/slots";
import { renderApp, settle, type AppHarness } from "../test/render-app";
import AgentBar from "./AgentBar";
import { COLLAPSED_KEY, POSITION_KEY } from "./useBarPlacement";

let harness: AppHarness | undefined;

beforeAll(() => {
  // No canvas here: the orb draws nothing, its frame math is tested on its own.
  HTMLCanvasElement.prototype.getContext = (() => null) as typeof HTMLCanvasElement.prototype.getContext;
});

afterEach(() => {
  harness?.unmount();
  harness = undefined;
  clearShellViews();
  window.sessionStorage.clear();
});

const agentAnswers = (prepare: FakeHandler = () => "ready"): Record<string, FakeHandler> => ({
  agent_set_config: () => null,
  agent_prepare: prepare,
  agent_start_listening: () => null,
  agent_stop_listening: () => null,
  agent_cancel: () => null,
  agent_stop_capture: () => null,
  agent_shutdown: () => null,
  agent_set_hotkey: () => null,
  agent_send_text: () => null,
  agent_reset: () => null,
  agent_set_director_route: () => null,
  agent_director_turn: () => ({ say: "ok", actions: [], layout: null, missionLabel: null, done: true }),
});

// Mounted while the agent is on, as the shell does.
function Host() {
  return useAppSelector((s) => s.settings.agentEnabled) ? <AgentBar /> : null;
}

async function mount(settings: Partial<AppSettings> = {}, answers: Record<string, FakeHandler> = {}) {
  harness = await renderApp({ ...agentAnswers(), ...answers }, <Host />);
  act(() => harness!.app().actions.updateSettings({ agentEnabled: true, ...settings }));
  await settle();
  return harness;
}

const sent = (cmd: string) => harness!.fake.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const commands = () => harness!.fake.calls.map((c) => c.cmd).filter((c) => c.startsWith("agent_"));
const emit = (event: string, payload: unknown) => act(() => harness!.fake.emit(event, payload));
const orb = () => screen.getByRole("button", { name: "Talk to Halvex" });
const line = () => document.querySelector(".agent-bar-reply")!.textContent;
const clear = () => harness!.fake.calls.splice(0);

describe("AgentBar", () => {
  it("pushes the settings, then prepares; presses wait until the engine is ready", async () => {
    await mount(
      {},
      agentAnswers(() => "downloading"),
    );
    expect(sent("agent_set_config")[0].config).toEqual({
      enabled: true,
      guidance: expect.stringContaining("You are Halvex"),
      model: "haiku",
      speakReplies: true,
      voice: "af_heart",
      speed: 1,
      listenMode: "toggle",
      vadSensitivity: 0.6,
      sttProvider: "local",
      groqApiKey: "",
    });
    expect(line()).toBe("Downloading the speech model (one-time)…");
    expect(orb().getAttribute("title")).toBe("Downloading the speech model (one-time)…");
    emit("agent://model-progress", { id: "kokoro", received: 50, total: 200 });
    expect(line()).toBe("Downloading the speech model… 25%");
    clear();
    fireEvent.click(orb());
    await settle();
    expect(commands()).toEqual([]);

    harness!.fake.handle("agent_prepare", () => "ready");
    emit("agent://model-ready", { id: "base.en", ok: true, message: "Model ready." });
    expect(line()).toBe("Loading the model…");
    await settle();
    expect(line()).toBe("Click the orb and speak");
    fireEvent.click(orb());
    await settle();
    expect(commands()).toEqual(["agent_prepare", "agent_start_listening"]);
  });

  it.each([
    [{ phase: "error", message: null }, "The voice engine failed to start."],
    [{ phase: "error", message: "Port busy." }, "Port busy."],
    [{ phase: "loading" }, "Loading the model…"],
  ])("shows the engine phase %j", async (phase, text) => {
    await mount();
    emit("agent://engine-phase", phase);
    expect(line()).toBe(text);
    expect(document.querySelector(".agent-bar-reply")!.classList.contains("is-error")).toBe(phase.phase === "error");
    emit("agent://engine-phase", { phase: "ready" });
    expect(line()).toBe("Click the orb and speak");
  });

  it("shows a preparation failure in one sentence", async () => {
    await mount(
      {},
      agentAnswers(() => Promise.reject("agent_prepare is not available yet.")),
    );
    expect(line()).toBe("agent_prepare is not available yet.");
    expect(document.querySelector(".agent-bar")!.classList.contains("agent-preparing")).toBe(true);
    // Typed messages need no speech engine: their reply shows all the same.
    fireEvent.click(screen.getByRole("button", { name: "Type instead" }));
    fireEvent.change(screen.getByPlaceholderText("Type a message…"), { target: { value: "hi" } });
    fireEvent.click(screen.getByRole("button", { name: "Send" }));
    await settle();
    expect(sent("agent_send_text")).toEqual([{ text: "hi" }]);
    emit("agent://reply-done", "Hello!");
    expect(line()).toBe("Hello!");
    expect(document.querySelector(".agent-bar-reply")!.classList.contains("is-error")).toBe(false);
  });

  it("continuous mode: keeps showing listening through the loop until pressed again", async () => {
    await mount({ agentListenMode: "continuous" });
    expect(orb().getAttribute("title")).toBe("Click to start / stop hands-free listening");
    clear();
    fireEvent.click(orb());
    await settle();
    expect(commands()).toEqual(["agent_start_listening"]);
    emit("agent://state", { state: "listening", detail: null });
    emit("agent://state", { state: "thinking", detail: null });
    expect(line()).toBe("Thinking…");
    emit("agent://state", { state: "idle", detail: null });
    expect(line()).toBe("Listening… click the orb to stop");
    clear();
    fireEvent.click(orb());
    await settle();
    expect(commands()).toEqual(["agent_stop_capture"]);
    emit("agent://state", { state: "idle", detail: null });
    expect(line()).toBe("Click to start hands-free listening");
  });

  it("toggle mode: listening stops the recording, thinking cancels through the director", async () => {
    await mount();
    emit("agent://state", { state: "listening", detail: null });
    clear();
    fireEvent.click(orb());
    await settle();
    expect(commands()).toEqual(["agent_stop_listening"]);
    emit("agent://state", { state: "thinking", detail: null });
    clear();
    fireEvent.click(orb());
    await settle();
    expect(commands()).toEqual(["agent_cancel"]);
    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    await settle();
    expect(commands()).toEqual(["agent_cancel", "agent_cancel"]);
  });

  it("push to talk: the hotkey and the orb start on press and stop on release", async () => {
    await mount({ agentListenMode: "push_to_talk", agentHotkey: "CommandOrControl+Alt+K" });
    expect(sent("agent_set_hotkey").at(-1)).toEqual({ accelerator: "CommandOrControl+Alt+K" });
    clear();
    emit("agent://hotkey", "pressed");
    emit("agent://hotkey", "released");
    fireEvent.pointerDown(orb());
    fireEvent.pointerUp(orb());
    fireEvent.click(orb());
    await settle();
    expect(commands()).toEqual(["agent_start_listening", "agent_stop_listening", "agent_start_listening", "agent_stop_listening"]);
  });

  it("follows levels only while listening or speaking", async () => {
    await mount();
    const level = () => Number(document.querySelector(".agent-orb")!.getAttribute("data-level"));
    emit("agent://state", { state: "listening", detail: null });
    emit("agent://level", 0.5);
    emit("agent://tts-level", 0.9);
    expect(level()).toBe(0.5);
    emit("agent://state", { state: "speaking", detail: null });
    emit("agent://level", 0.2);
    emit("agent://tts-level", 0.7);
    expect(level()).toBe(0.7);
    emit("agent://error", "boom");
    expect(level()).toBe(0);
    emit("agent://tts-level", 0.4);
    emit("agent://state", { state: "error", detail: "boom" });
    expect(level()).toBe(0);
    expect(document.querySelector(".agent-orb")!.getAttribute("data-state")).toBe("error");
    // The failure's own sentence is shown; without one, the general hint.
    expect(line()).toBe("boom");
    expect(document.querySelector(".agent-bar-reply")!.classList.contains("is-error")).toBe(true);
    emit("agent://state", { state: "error", detail: null });
    expect(line()).toBe("Something went wrong — try again");
    emit("agent://state", { state: "idle", detail: null });
    expect(line()).not.toBe("boom");
  });

  it("sends a typed message as a chat message, or to the director while a project is open", async () => {
    await mount();
    fireEvent.click(screen.getByRole("button", { name: "Type instead" }));
    const input = screen.getByPlaceholderText("Type a message…");
    expect(document.activeElement).toBe(input);
    fireEvent.change(input, { target: { value: "   " } });
    fireEvent.keyDown(input, { key: "Enter" });
    fireEvent.change(input, { target: { value: "  hello there  " } });
    fireEvent.keyDown(input, { key: "Enter" });
    await settle();
    expect(sent("agent_send_text")).toEqual([{ text: "hello there" }]);
    expect((input as HTMLInputElement).value).toBe("");
    expect(document.querySelector(".agent-bar-user")!.textContent).toBe("hello there");
    emit("agent://state", { state: "thinking", detail: null });
    emit("agent://reply-delta", "Hi ");
    emit("agent://reply-delta", "you.");
    expect(line()).toBe("Hi you.");
    emit("agent://reply-done", "Hi you!");
    expect(line()).toBe("Hi you!");

    act(() => void harness!.app().actions.addProject("shop", "/w/shop"));
    await settle();
    expect(sent("agent_set_director_route").slice(-2)).toEqual([{ on: false }, { on: true }]);
    clear();
    fireEvent.change(input, { target: { value: "open a pane" } });
    fireEvent.click(screen.getByRole("button", { name: "Send" }));
    await settle();
    expect(commands()).toEqual(["agent_cancel", "agent_director_turn"]);
    // A spoken request goes to the director too.
    clear();
    emit("agent://stt-final", "run the tests");
    await settle();
    expect(commands()).toEqual(["agent_cancel", "agent_director_turn"]);
    expect(document.querySelector(".agent-bar-user")!.textContent).toBe("run the tests");
  });

  it("starts a new conversation", async () => {
    await mount();
    emit("agent://stt-final", "hi");
    emit("agent://reply-done", "hello");
    clear();
    fireEvent.click(screen.getByRole("button", { name: "New conversation" }));
    await settle();
    expect(commands()).toEqual(["agent_cancel", "agent_reset"]);
    expect(document.querySelector(".agent-bar-user")).toBeNull();
    expect(line()).toBe("Click the orb and speak");
  });

  it("collapses to the orb for the session and ends its native work when it goes", async () => {
    await mount();
    fireEvent.click(screen.getByRole("button", { name: "Collapse to orb" }));
    expect(window.sessionStorage.getItem(COLLAPSED_KEY)).toBe("1");
    expect(screen.queryByRole("button", { name: "Type instead" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Expand Halvex Agent" }));
    expect(window.sessionStorage.getItem(COLLAPSED_KEY)).toBe("0");
    clear();
    act(() => harness!.app().actions.updateSettings({ agentEnabled: false }));
    await settle();
    expect(harness!.fake.calls.filter((c) => c.cmd !== "agent_set_config" && c.cmd !== "agent_prepare")).toEqual([
      { cmd: "agent_set_director_route", args: { on: false } },
      { cmd: "agent_set_hotkey", args: { accelerator: null } },
      { cmd: "agent_shutdown", args: {} },
    ]);
  });

  it("is dragged within the window and comes back to the same place in the session", async () => {
    Object.defineProperty(window, "innerWidth", { value: 1000, configurable: true });
    Object.defineProperty(window, "innerHeight", { value: 800, configurable: true });
    await mount();
    const bar = document.querySelector<HTMLElement>(".agent-bar")!;
    bar.getBoundingClientRect = () => ({
      left: 350,
      top: 700,
      width: 300,
      height: 60,
      right: 650,
      bottom: 760,
      x: 350,
      y: 700,
      toJSON: () => ({}),
    });
    fireEvent.pointerDown(bar, { button: 0, clientX: 360, clientY: 710, pointerId: 1 });
    fireEvent.pointerMove(bar, { clientX: 960, clientY: 300, pointerId: 1 });
    expect(bar.classList.contains("is-dragging")).toBe(true);
    fireEvent.pointerUp(bar, { clientX: 960, clientY: 300, pointerId: 1 });
    expect(bar.style.left).toBe("692px");
    expect(bar.style.top).toBe("290px");
    expect(JSON.parse(window.sessionStorage.getItem(POSITION_KEY)!)).toEqual({ x: 692, y: 290 });

    // A press on a button never drags.
    fireEvent.pointerDown(screen.getByRole("button", { name: "Type instead" }), { button: 0, clientX: 10, clientY: 10 });
    fireEvent.pointerMove(bar, { clientX: 20, clientY: 20 });
    expect(bar.style.left).toBe("692px");

    harness!.unmount();
    harness = undefined;
    await mount();
    const again = document.querySelector<HTMLElement>(".agent-bar")!;
    expect(again.style.left).toBe("692px");
    expect(again.classList.contains("is-placed")).toBe(true);
  });
});
