import { describe, expect, it } from "vitest";
import { defaultSettings } from "./defaults";
import { agentVoiceIds, clampSidebarWidth, clampTerminalFontSize } from "./ranges";
import { themeById } from "../../ui/themes";

describe("settings ranges", () => {
  it.each([
    [600, 460],
    ["abc", 200],
    [333.6, 334],
    [100, 200],
    [Number.NaN, 200],
    [Number.POSITIVE_INFINITY, 200],
    [null, 200],
  ])("clampSidebarWidth(%j) = %i", (input, out) => expect(clampSidebarWidth(input)).toBe(out));

  it.each([
    [9, 10],
    [30, 24],
    [14.4, 14],
    ["15", 15],
  ])("clampTerminalFontSize(%j) = %i", (input, out) => expect(clampTerminalFontSize(input)).toBe(out));

  it("defaults stay inside their own ranges", () => {
    expect(clampSidebarWidth(defaultSettings.sidebarWidth)).toBe(defaultSettings.sidebarWidth);
    expect(clampTerminalFontSize(defaultSettings.terminalFontSize)).toBe(defaultSettings.terminalFontSize);
    expect(agentVoiceIds).toContain(defaultSettings.agentVoice);
    expect(themeById(defaultSettings.theme).id).toBe(defaultSettings.theme);
    expect(agentVoiceIds).toHaveLength(12);
  });
});
