import { describe, expect, it } from "vitest";
import { applyTheme } from "../../ui/apply-theme";
import { themes } from "../../ui/themes";
import { defaultDarkPalette, defaultLightPalette, terminalPaletteFor, terminalPalettes, terminalTheme } from "./palettes";

describe("terminal palettes", () => {
  it("every palette has the sixteen colours", () => {
    for (const palette of [defaultDarkPalette, defaultLightPalette, ...Object.values(terminalPalettes)]) {
      expect(Object.keys(palette)).toHaveLength(16);
      for (const colour of Object.values(palette)) expect(colour).toMatch(/^#[0-9a-f]{6}$/);
    }
  });

  it("only names palettes for existing themes", () => {
    const ids = new Set(themes.map((t) => t.id));
    for (const id of Object.keys(terminalPalettes)) expect(ids.has(id)).toBe(true);
  });

  it.each([
    ["harbor", "dark", "#dc322f"],
    ["parchment", "light", "#dc322f"],
    ["cyberpunk", "dark", "#ff3b6b"],
    ["aurora", "light", "#d64545"],
    ["obsidian", "dark", "#f06565"],
  ] as const)("%s in %s mode has red %s", (id, mode, red) => {
    expect(terminalPaletteFor(id, mode).red).toBe(red);
  });

  it("reads the widget colours from the applied theme", () => {
    applyTheme("ember")();
    const theme = terminalTheme();
    expect(theme).toMatchObject({ background: "#1d2021", foreground: "#ebdbb2", cursor: "#fe8019", black: "#282828" });
  });

  it("falls back to the mode's defaults when the document has no tokens", () => {
    document.documentElement.setAttribute("data-theme", "light");
    expect(terminalTheme()).toMatchObject({ background: "#ffffff", foreground: "#1f2430", white: "#6b7280" });
  });
});
