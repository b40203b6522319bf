import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { renderApp, type AppHarness } from "../../test/render-app";
import { CheatSheet, clampCheatSheetPosition, initialCheatSheetPosition } from "./CheatSheet";
import { FOCUS_TERMINAL_EVENT, matchShortcut } from "./shortcuts";

const keys = (code: string, mods: string) => ({
  code,
  ctrlKey: mods.includes("ctrl"),
  metaKey: mods.includes("meta"),
  altKey: mods.includes("alt"),
  shiftKey: mods.includes("shift"),
  isComposing: mods.includes("composing"),
});

describe("matchShortcut", () => {
  it.each([
    ["KeyK", "ctrl", { kind: "palette" }],
    ["KeyK", "meta", { kind: "palette" }],
    ["KeyK", "ctrl+shift", null],
    ["KeyK", "ctrl+alt", null],
    ["KeyK", "", null],
    ["KeyH", "ctrl", { kind: "cheatSheet" }],
    ["KeyH", "meta", null],
    ["KeyH", "ctrl+shift", null],
    ["Digit1", "ctrl", { kind: "mode", mode: "code" }],
    ["Digit2", "ctrl", { kind: "mode", mode: "agents" }],
    ["Digit3", "ctrl", { kind: "mode", mode: "factory" }],
    ["Digit4", "ctrl", null],
    ["Numpad1", "ctrl", null],
    ["Digit1", "ctrl+alt", null],
    ["Digit1", "ctrl+shift", null],
    ["BracketRight", "ctrl", { kind: "terminal", step: 1 }],
    ["BracketLeft", "ctrl", { kind: "terminal", step: -1 }],
    ["BracketRight", "ctrl+shift", { kind: "project", step: 1 }],
    ["BracketLeft", "ctrl+shift", { kind: "project", step: -1 }],
    ["BracketLeft", "ctrl+meta", null],
    ["BracketLeft", "ctrl+alt", null],
    ["KeyK", "ctrl+composing", null],
  ])("%s with %j is %j", (code, mods, expected) => {
    expect(matchShortcut(keys(code, mods))).toEqual(expected);
  });
});

describe("application-wide shortcuts in the shell", () => {
  let harness: AppHarness;
  let target: HTMLTextAreaElement;
  let reachedTarget: string[];
  let focused: string[];
  const onFocus = (e: Event) => focused.push((e as CustomEvent<string>).detail);

  beforeEach(async () => {
    harness = await renderApp();
    target = document.createElement("textarea");
    document.body.appendChild(target);
    reachedTarget = [];
    focused = [];
    target.addEventListener("keydown", (e) => reachedTarget.push(e.code));
    window.addEventListener(FOCUS_TERMINAL_EVENT, onFocus);
  });
  afterEach(() => {
    window.removeEventListener(FOCUS_TERMINAL_EVENT, onFocus);
    target.remove();
    harness.unmount();
  });

  const press = (code: string, init: KeyboardEventInit = {}) => {
    let event!: KeyboardEvent;
    act(() => {
      event = new KeyboardEvent("keydown", { code, bubbles: true, cancelable: true, ctrlKey: true, ...init });
      target.dispatchEvent(event);
    });
    return event;
  };

  const setUpPanes = (count: number) => {
    const app = harness.app();
    let ws!: { id: string };
    act(() => {
      ws = app.actions.addProject("p", "/tmp/p");
    });
    const ids: string[] = [];
    for (let i = 0; i < count; i++) act(() => void ids.push(harness.app().actions.addTerminal(ws.id).id));
    return { ws, ids };
  };

  it("Ctrl+H toggles the cheat sheet and never reaches the focused element", () => {
    const e = press("KeyH");
    expect(screen.getByRole("dialog", { name: "Keyboard shortcuts" })).toBeTruthy();
    expect(e.defaultPrevented).toBe(true);
    expect(reachedTarget).toEqual([]);
    press("KeyH");
    expect(screen.queryByRole("dialog", { name: "Keyboard shortcuts" })).toBeNull();
  });

  it.each([
    ["Digit1", "code"],
    ["Digit2", "agents"],
    ["Digit3", "factory"],
  ])("Ctrl+%s on the Settings view shows the workspace in mode %s", (code, mode) => {
    act(() => harness.app().actions.setView("settings"));
    press(code);
    expect(harness.app().state.settings.appMode).toBe(mode);
    expect(harness.app().state.view).toBe("workspace");
  });

  it.each([
    ["Digit1", { altKey: true }],
    ["Numpad1", {}],
  ])("%s with %j does nothing and reaches the element", (code, init) => {
    act(() => harness.app().actions.setView("settings"));
    const e = press(code, init);
    expect(harness.app().state.view).toBe("settings");
    expect(e.defaultPrevented).toBe(false);
    expect(reachedTarget).toEqual([code]);
  });

  it.each([
    ["BracketRight", null, 1],
    ["BracketLeft", null, 2],
    ["BracketRight", 2, 0],
    ["BracketLeft", 0, 2],
  ])("Ctrl+%s from pane %s focuses pane %i", (code, from, to) => {
    const { ws, ids } = setUpPanes(3);
    act(() => (from === null ? undefined : harness.app().actions.setActiveTerminal(ws.id, ids[from])));
    if (from === null) {
      // A fresh project focuses its newest pane; forget it to start from no active pane.
      act(() => harness.app().actions.setActiveTerminal(ws.id, "gone"));
    }
    const e = press(code);
    expect(harness.app().state.activeTerminalByProject[ws.id]).toBe(ids[to]);
    expect(focused).toEqual([ids[to]]);
    expect(e.defaultPrevented).toBe(true);
    expect(reachedTarget).toEqual([]);
  });

  it("a maximised pane hands its maximised view to the pane that gets the focus", () => {
    const { ws, ids } = setUpPanes(2);
    act(() => {
      harness.app().actions.setActiveTerminal(ws.id, ids[0]);
      harness.app().actions.setMaximized(ws.id, ids[0]);
    });
    press("BracketRight");
    expect(harness.app().state.maximizedByProject[ws.id]).toBe(ids[1]);
  });

  it("with one pane Ctrl+[ goes on to the terminal unchanged", () => {
    setUpPanes(1);
    const e = press("BracketLeft");
    expect(e.defaultPrevented).toBe(false);
    expect(reachedTarget).toEqual(["BracketLeft"]);
    expect(focused).toEqual([]);
  });

  it("Ctrl+Shift+] steps through the projects, wrapping, and does nothing with one project", () => {
    let first!: string;
    act(() => void (first = harness.app().actions.addProject("a", "/a").id));
    const lonely = press("BracketRight", { shiftKey: true });
    expect(lonely.defaultPrevented).toBe(false);
    let second!: string;
    act(() => void (second = harness.app().actions.addProject("b", "/b").id));
    expect(harness.app().state.activeProjectId).toBe(second);
    press("BracketRight", { shiftKey: true });
    expect(harness.app().state.activeProjectId).toBe(first);
    press("BracketRight", { shiftKey: true });
    expect(harness.app().state.activeProjectId).toBe(second);
    press("BracketLeft", { shiftKey: true });
    expect(harness.app().state.activeProjectId).toBe(first);
  });
});

describe("CheatSheet", () => {
  it("lists every group and key cap", () => {
    render(<CheatSheet open onClose={() => {}} />);
    expect(screen.getByText("Navigation")).toBeTruthy();
    expect(screen.getByText("Code · Workflows · Factory")).toBeTruthy();
    expect(screen.getByText("1–3")).toBeTruthy();
    expect(screen.getByText("Right-click")).toBeTruthy();
  });

  it("closes on Escape and on its close button", () => {
    let closed = 0;
    render(<CheatSheet open onClose={() => closed++} />);
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(closed).toBe(2);
  });

  it("starts near the top right corner", () => {
    expect(initialCheatSheetPosition(1024)).toEqual({ x: 660, y: 64 });
    expect(initialCheatSheetPosition(300)).toEqual({ x: 16, y: 64 });
  });

  it.each([
    [-5000, 300, { x: -292, y: 300 }],
    [5000, 300, { x: 984, y: 300 }],
    [100, -50, { x: 100, y: 8 }],
    [100, 5000, { x: 100, y: 728 }],
  ])("a drag to (%i, %i) stops at %j", (x, y, expected) => {
    expect(clampCheatSheetPosition(x, y, 1024, 768)).toEqual(expected);
  });

  it("moves with its header and keeps its place when reopened", () => {
    Object.defineProperty(window, "innerHeight", { configurable: true, value: 768 });
    const { rerender } = render(<CheatSheet open onClose={() => {}} />);
    const header = screen.getByText("Keyboard shortcuts").parentElement!;
    fireEvent.pointerDown(header, { clientX: 700, clientY: 80 });
    fireEvent.pointerMove(document, { clientX: -3000, clientY: 5000 });
    fireEvent.pointerUp(document);
    const sheet = screen.getByRole("dialog", { name: "Keyboard shortcuts" });
    expect([sheet.style.left, sheet.style.top]).toEqual(["-292px", "728px"]);
    fireEvent.pointerMove(document, { clientX: 0, clientY: 0 });
    expect(sheet.style.left).toBe("-292px");
    rerender(<CheatSheet open={false} onClose={() => {}} />);
    rerender(<CheatSheet open onClose={() => {}} />);
    expect(screen.getByRole("dialog", { name: "Keyboard shortcuts" }).style.left).toBe("-292px");
  });
});
