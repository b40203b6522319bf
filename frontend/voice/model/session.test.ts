import { describe, expect, it } from "vitest";
import { ENGINE_FAILED_TEXT, LOADING_TEXT } from "./bar";
import { pressAction, readinessOfPhase, shownState } from "./session";

describe("a press of the orb or the hotkey", () => {
  it.each([
    ["preparing", "toggle", "idle", "none"],
    ["error", "push_to_talk", "idle", "none"],
    ["ready", "push_to_talk", "idle", "start"],
    ["ready", "push_to_talk", "speaking", "start"],
    ["ready", "continuous", "idle", "start-hands-free"],
    ["ready", "continuous", "error", "start-hands-free"],
    ["ready", "continuous", "listening", "end-hands-free"],
    ["ready", "continuous", "thinking", "end-hands-free"],
    ["ready", "toggle", "idle", "start"],
    ["ready", "toggle", "error", "start"],
    ["ready", "toggle", "listening", "stop-listening"],
    ["ready", "toggle", "thinking", "stop-agent"],
    ["ready", "toggle", "speaking", "stop-agent"],
  ] as const)("%s, %s, %s → %s", (readiness, mode, shown, action) => {
    expect(pressAction(readiness, mode, shown)).toBe(action);
  });
});

describe("the state the bar shows", () => {
  it.each([
    ["idle", "continuous", true, "listening"],
    ["idle", "continuous", false, "idle"],
    ["idle", "toggle", true, "idle"],
    ["thinking", "continuous", true, "thinking"],
    ["error", "continuous", true, "error"],
  ] as const)("%s in %s (hands-free %s) shows %s", (next, mode, handsFree, shown) => {
    expect(shownState(next, mode, handsFree)).toBe(shown);
  });
});

describe("an engine phase", () => {
  it.each([
    ["ready", undefined, { readiness: "ready" }],
    ["loading", undefined, { readiness: "preparing", message: LOADING_TEXT }],
    ["error", "No GPU found.", { readiness: "error", message: "No GPU found." }],
    ["error", "", { readiness: "error", message: ENGINE_FAILED_TEXT }],
    ["warming", undefined, null],
  ] as const)("%s (%s)", (phase, message, readiness) => {
    expect(readinessOfPhase(phase, message)).toEqual(readiness);
  });
});
