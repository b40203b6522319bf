import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { themeById, themes, themeTokenNames } from "./themes";

const baseCss = readFileSync(join(__dirname, "..", "shell", "global.css"), "utf8");

function block(selector: string): string {
  const start = baseCss.indexOf(`${selector} {`);
  expect(start, selector).toBeGreaterThanOrEqual(0);
  return baseCss.slice(start, baseCss.indexOf("}", start));
}

describe("themes", () => {
  it("lists the seventeen themes in the picker's order", () => {
    expect(themes.map((t) => t.id)).toEqual([
      "ember",
      "nocturne",
      "system",
      "dark",
      "obsidian",
      "midnight",
      "harbor",
      "light",
      "parchment",
      "aurora",
      "terracotta",
      "neon-cascade",
      "phosphor-rain",
      "cyberpunk",
      "mist-forest",
      "sunset",
      "slate-mint",
    ]);
  });

  it.each(themes.filter((t) => !["system", "dark", "light"].includes(t.id)).map((t) => [t.id, t] as const))(
    "%s defines every theme token with a colour",
    (_id, theme) => {
      expect(Object.keys(theme.tokens ?? {})).toEqual([...themeTokenNames]);
      for (const value of Object.values(theme.tokens!)) expect(value).toMatch(/^(#[0-9a-f]{6}|rgba\(\d+, \d+, \d+, 0\.\d+\))$/);
    },
  );

  it.each(["system", "dark", "light"])("%s carries no tokens of its own", (id) => {
    expect(themeById(id).tokens).toBeUndefined();
  });

  it("keeps the light mode for the four light themes only", () => {
    expect(themes.filter((t) => t.mode === "light").map((t) => t.id)).toEqual(["light", "parchment", "aurora", "terracotta"]);
  });

  it.each([
    ["ember", { bg: "#282828", bar: "#45403d", accent: "#fe8019" }, { "--bg": "#1d2021", "--accent-text": "#1d2021" }],
    ["harbor", { bg: "#002b36", bar: "#105a6b", accent: "#cb4b16" }, { "--text": "#93a1a1", "--accent-text": "#fdf6e3" }],
    ["mist-forest", { bg: "#0a1e15", bar: "#114c2c", accent: "#3eb09c" }, { "--surface-active": "#0b2726" }],
  ])("%s has its preview and tokens", (id, preview, some) => {
    const theme = themeById(id);
    expect(theme.preview).toEqual(preview);
    expect(theme.tokens).toMatchObject(some);
  });

  it.each([["nope"], [undefined], [42]])("themeById(%j) falls back to dark", (id) => {
    expect(themeById(id).id).toBe("dark");
  });

  it("the base style sheet defines every theme token and the mode tokens for both modes", () => {
    const modeTokens = [
      ...themeTokenNames,
      "--danger",
      "--danger-soft",
      "--st-idle",
      "--st-running",
      "--st-exited",
      "--st-failed",
      "--shadow",
    ];
    const dark = block(":root");
    const light = block(':root[data-theme="light"]');
    for (const token of modeTokens) {
      expect(dark, token).toContain(`${token}:`);
      expect(light, token).toContain(`${token}:`);
    }
    expect(dark).toContain("color-scheme: dark");
    expect(light).toContain("color-scheme: light");
    for (const token of [
      "--font-term",
      "--radius-sm",
      "--radius",
      "--radius-lg",
      "--sidebar-w",
      "--shell-gap",
      "--shell-radius",
      "--titlebar-h",
      "--ease-out",
      "--seg-w",
    ]) {
      expect(dark, token).toContain(`${token}:`);
    }
  });
});
