import { afterEach, describe, expect, it } from "vitest";
import { setSystemColorScheme } from "../test/media";
import { applyTheme, THEME_CHANGE_EVENT } from "./apply-theme";
import { themeTokenNames } from "./themes";

const root = document.documentElement;
const inlineTokens = () => themeTokenNames.filter((t) => root.style.getPropertyValue(t) !== "");

describe("applyTheme", () => {
  let changes = 0;
  const onChange = () => changes++;
  window.addEventListener(THEME_CHANGE_EVENT, onChange);
  afterEach(() => {
    changes = 0;
  });

  it.each([
    ["ember", "dark", "ember", 15],
    ["parchment", "light", "parchment", 15],
    ["dark", "dark", "dark", 0],
    ["light", "light", "light", 0],
    ["nope", "dark", "dark", 0],
  ])("%s gives data-theme %s, data-theme-id %s and %i inline tokens", (id, mode, themeId, count) => {
    applyTheme(id)();
    expect(root.getAttribute("data-theme")).toBe(mode);
    expect(root.getAttribute("data-theme-id")).toBe(themeId);
    expect(inlineTokens()).toHaveLength(count);
    expect(changes).toBe(1);
  });

  it("switching from ember to dark leaves no inline token", () => {
    applyTheme("ember")();
    expect(root.style.getPropertyValue("--bg")).toBe("#1d2021");
    applyTheme("dark")();
    expect(inlineTokens()).toEqual([]);
  });

  it("system follows the colour scheme until undone, then stops", () => {
    const undo = applyTheme("system");
    expect(root.getAttribute("data-theme")).toBe("dark");
    setSystemColorScheme("light");
    expect(root.getAttribute("data-theme")).toBe("light");
    expect(root.getAttribute("data-theme-id")).toBe("system");
    expect(changes).toBe(2);
    undo();
    applyTheme("ember");
    setSystemColorScheme("dark");
    expect(root.getAttribute("data-theme")).toBe("dark");
    expect(root.getAttribute("data-theme-id")).toBe("ember");
    expect(changes).toBe(3);
  });

  it("system starts in light mode when the system prefers light", () => {
    setSystemColorScheme("light");
    applyTheme("system")();
    expect(root.getAttribute("data-theme")).toBe("light");
  });
});
