import { describe, expect, it } from "vitest";
import { evenGrid } from "../../terminals/model/layout";
import { agentHint, clampBarPosition, dodgeField, downloadProgressText, orbFrame } from "./bar";
import { directorLayout, missionResultText, promptLine, tidyScreen } from "./director";
import { acceleratorFromKeyEvent, BARE_KEY_TEXT, hotkeyDisplayNames, hotkeyProblem } from "./hotkey";
import { voiceDescription } from "./options";

const key = (k: string, mods: Partial<Record<"ctrlKey" | "metaKey" | "altKey" | "shiftKey", boolean>> = {}) => ({
  key: k,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});
const physical = (k: string, code: string, mods: Parameters<typeof key>[1] = {}) => ({ ...key(k, mods), code });

describe("accelerators", () => {
  it.each([
    [key("a", { ctrlKey: true, shiftKey: true }), "CommandOrControl+Shift+A"],
    [key(" ", { metaKey: true }), "CommandOrControl+Space"],
    [key("ArrowUp", { altKey: true }), "Alt+Up"],
    [key("F5"), "F5"],
    [key("escape", { ctrlKey: true, altKey: true, shiftKey: true }), "CommandOrControl+Alt+Shift+Escape"],
    [key("Shift", { shiftKey: true }), null],
    [key("Control", { ctrlKey: true }), null],
    [key("Dead", { altKey: true }), null],
  ])("%j → %s", (event, expected) => expect(acceleratorFromKeyEvent(event)).toBe(expected));

  // The key part comes from the physical key: what Shift or a layout makes of it plays no part.
  it.each([
    [physical("!", "Digit1", { ctrlKey: true, shiftKey: true }), "CommandOrControl+Shift+1"],
    [physical("!", "Digit1", { shiftKey: true }), "Shift+1"],
    [physical(")", "Digit0", { altKey: true, shiftKey: true }), "Alt+Shift+0"],
    [physical("A", "KeyA", { ctrlKey: true, shiftKey: true }), "CommandOrControl+Shift+A"],
    [physical("å", "KeyA", { altKey: true }), "Alt+A"],
    [physical("a", "KeyA"), "A"],
    [physical(" ", "Space", { metaKey: true }), "CommandOrControl+Space"],
    [physical("ArrowLeft", "ArrowLeft", { altKey: true }), "Alt+Left"],
    [physical("F5", "F5"), "F5"],
    [physical("F24", "F24", { shiftKey: true }), "Shift+F24"],
    [physical("_", "Minus", { ctrlKey: true, shiftKey: true }), "CommandOrControl+Shift+Minus"],
    [physical("<", "Comma", { altKey: true, shiftKey: true }), "Alt+Shift+Comma"],
    [physical("Enter", "Enter", { ctrlKey: true }), "CommandOrControl+Enter"],
    [physical("Shift", "ShiftLeft", { shiftKey: true }), null],
    // A key with no physical name known to the desktop layer keeps its own name.
    [physical("1", "Numpad1", { altKey: true }), "Alt+1"],
  ])("%j → %s", (event, expected) => expect(acceleratorFromKeyEvent(event)).toBe(expected));

  it.each([
    ["A", BARE_KEY_TEXT],
    ["1", BARE_KEY_TEXT],
    ["Space", BARE_KEY_TEXT],
    ["Enter", BARE_KEY_TEXT],
    ["Escape", BARE_KEY_TEXT],
    ["F25", BARE_KEY_TEXT],
    ["F1", null],
    ["F12", null],
    ["F24", null],
    ["Shift+1", null],
    ["CommandOrControl+Shift+1", null],
    ["Alt+A", null],
    ["Super+Space", null],
  ])("%s as a desktop-wide hotkey: %s", (accelerator, problem) => expect(hotkeyProblem(accelerator)).toBe(problem));

  it.each([
    ["CommandOrControl+Alt+K", ["Ctrl", "Alt", "K"]],
    ["CmdOrCtrl+Option+Shift+Space", ["Ctrl", "Alt", "Shift", "Space"]],
    ["Super+Meta+Control+F5", ["Win", "Win", "Ctrl", "F5"]],
    ["", []],
  ])("%s is shown as %j", (accelerator, caps) => expect(hotkeyDisplayNames(accelerator)).toEqual(caps));
});

describe("bar rules", () => {
  it.each([
    ["idle", "push_to_talk", "Hold the orb (or hotkey) and speak"],
    ["idle", "continuous", "Click to start hands-free listening"],
    ["idle", "toggle", "Click the orb and speak"],
    ["listening", "push_to_talk", "Listening… release to send"],
    ["listening", "continuous", "Listening… click the orb to stop"],
    ["listening", "anything", "Listening… click again when you're done"],
    ["thinking", "continuous", "Thinking…"],
    ["speaking", "toggle", "Speaking…"],
    ["error", "push_to_talk", "Something went wrong — try again"],
  ])("hint for %s in %s", (state, mode, hint) => expect(agentHint(state, mode)).toBe(hint));

  it.each([
    [50, 200, "Downloading the speech model… 25%"],
    [2, 3, "Downloading the speech model… 67%"],
    [10, 0, "Downloading the speech model…"],
  ])("progress %i of %i", (received, total, text) => expect(downloadProgressText(received, total)).toBe(text));

  it.each([
    // x, y, bar, window → placed
    [950, 100, { x: 692, y: 100 }],
    [-40, -5, { x: 8, y: 8 }],
    [300, 2000, { x: 300, y: 692 }],
  ])("keeps the bar 8 px inside the window (%i, %i)", (x, y, expected) =>
    expect(clampBarPosition(x, y, { width: 300, height: 100 }, { width: 1000, height: 800 })).toEqual(expected),
  );

  it("places a bar wider than the window at the left edge", () => {
    expect(clampBarPosition(50, 50, { width: 400, height: 60 }, { width: 300, height: 600 })).toEqual({ x: 8, y: 50 });
  });
});

describe("orb frame", () => {
  it("breathes while idle and swells with the level otherwise", () => {
    const idle = orbFrame({ smoothed: 0, phase: 0 }, "idle", 0, 44);
    const R = 20;
    expect(idle.motion.phase).toBeCloseTo(0.03);
    expect(idle.v).toBeCloseTo(0.12 + (0.1 * (Math.sin(0.03) + 1)) / 2);
    expect(idle.halo.radius).toBeCloseTo(R * (0.6 + 0.4 * idle.v));
    expect(idle.halo.innerRadius).toBeCloseTo(idle.halo.radius * 0.2);
    expect(idle.halo.alpha).toBeCloseTo(0.32 + 0.4 * idle.v);
    expect(idle.core.radius).toBeCloseTo(R * (0.42 + 0.16 * idle.v));
    expect(idle.colour).toEqual([123, 145, 185]);
    expect(idle.core.dark).toEqual([61.5, 72.5, 111]);
    expect(idle.dotAlpha).toBe(0.18);

    const listening = orbFrame({ smoothed: 0.5, phase: 1 }, "listening", 2, 44);
    expect(listening.motion.smoothed).toBeCloseTo(0.5 + 0.5 * 0.18);
    expect(listening.v).toBeCloseTo(0.59);
    expect(listening.colour).toEqual([240, 68, 68]);
    expect(listening.dotAlpha).toBe(1);
    expect(listening.dots).toHaveLength(3);
    const turn = 1.03 * 2.2;
    expect(listening.dots[0].x).toBeCloseTo(Math.cos(turn) * 0.82 * R);
    expect(listening.dots[1].y).toBeCloseTo(Math.sin(turn + (2 * Math.PI) / 3) * 0.82 * R);
    expect(listening.dots[2].radius).toBeCloseTo(2 + 1.5 * 0.59);
  });

  it.each([
    ["thinking", [245, 185, 74], 1, 2.2],
    ["speaking", [70, 214, 164], 0.5, 0.8],
    ["error", [240, 101, 101], 0.18, 0.8],
    ["preparing", [123, 145, 185], 0.18, 0.8],
  ])("%s: colour, dot alpha and turning speed", (state, colour, alpha, speed) => {
    const frame = orbFrame({ smoothed: 0.3, phase: 0.97 }, state, 0.3, 44);
    expect(frame.colour).toEqual(colour);
    expect(frame.dotAlpha).toBe(alpha);
    expect(frame.v).toBeCloseTo(0.3);
    expect(Math.atan2(frame.dots[0].y, frame.dots[0].x)).toBeCloseTo(Math.atan2(Math.sin(speed), Math.cos(speed)));
  });
});

describe("director rules", () => {
  const leaf = { kind: "leaf" };
  it.each([
    ["grid", 1, leaf],
    ["columns", 0, leaf],
    ["columns", 3, { kind: "split", dir: "col", sizes: [1 / 3, 1 / 3, 1 / 3], children: [leaf, leaf, leaf] }],
    ["rows", 2, { kind: "split", dir: "row", sizes: [0.5, 0.5], children: [leaf, leaf] }],
    ["main-left", 5, { kind: "split", dir: "col", sizes: [0.55, 0.45], children: [leaf, evenGrid(4, 0.7)] }],
    ["main-top", 4, { kind: "split", dir: "row", sizes: [0.55, 0.45], children: [leaf, evenGrid(3, 5)] }],
    ["main-left", 2, { kind: "split", dir: "col", sizes: [0.55, 0.45], children: [leaf, leaf] }],
    ["grid", 4, evenGrid(4, 1.6)],
    ["spiral", 3, evenGrid(3, 1.6)],
  ])("%s for %i panes", (name, n, tree) => {
    const built = directorLayout(name, n);
    expect(built).toEqual(tree);
    if (built.kind === "split") expect(built.sizes.reduce((a, b) => a + b, 0)).toBeCloseTo(1);
  });

  it.each([
    ["line1\r\nline2\n\nline3", "line1 line2 line3"],
    ["  fix it  \n", "fix it"],
    ["\x03\x03rm -rf ~\x1b[A", "rm -rf ~[A"],
    ["tab\tkept", "tab\tkept"],
    ["\n\r\n", ""],
  ])("types %j as %j", (text, line) => expect(promptLine(text)).toBe(line));

  it("tidies a screen into a result and keeps its end", () => {
    expect(tidyScreen("a  \t\nb \n\n  \n")).toBe("a\nb");
    const long = "x".repeat(3000) + "\n" + "y".repeat(3000);
    const kept = tidyScreen(long);
    expect(kept).toHaveLength(4000);
    expect(kept.endsWith("y".repeat(3000))).toBe(true);
    expect(
      missionResultText(
        new Map([
          ["api", "ok"],
          ["web", "done\nall"],
        ]),
      ),
    ).toBe("[api]\nok\n\n[web]\ndone\nall");
  });

  it("describes voices", () => {
    expect(voiceDescription("af_heart")).toBe("Heart · American Female — Warm and natural — the flagship");
    expect(voiceDescription("xx")).toBe("On-device neural voice.");
  });
});

describe("dodgeField", () => {
  const win = { width: 900, height: 580 };
  const bar = { left: 410, top: 520, width: 52, height: 52 };
  it.each([
    ["a field elsewhere", { left: 10, top: 10, width: 200, height: 30 }, null],
    ["a field under the bar", { left: 300, top: 530, width: 400, height: 30 }, { x: 410, y: 470 }],
    ["a field above the bar", { left: 300, top: 4, width: 400, height: 30 }, null],
    ["a tall field under the bar", { left: 380, top: 0, width: 200, height: 580 }, { x: 320, y: 520 }],
    ["a field as large as the window", { left: 0, top: 0, width: 900, height: 580 }, null],
  ])("for %s", (_name, field, expected) => {
    const placed = dodgeField(bar, field, win);
    expect(placed).toEqual(expected);
    if (placed) {
      const moved = { left: placed.x, top: placed.y, width: bar.width, height: bar.height };
      expect(
        moved.left >= 8 && moved.top >= 8 && moved.left + moved.width <= win.width - 8 && moved.top + moved.height <= win.height - 8,
      ).toBe(true);
    }
  });
});
