// The early frame is prepared as the shell will draw it: the stored theme and rail, read as the
// application's own loader reads them, and only in the main window.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import { loadAppState } from "../state/persistence";
import { STATE_KEY } from "../state/storageKeys";
import { clampSidebarWidth } from "../state/settings/ranges";
import { applyTheme } from "../ui/apply-theme";
import { themeById } from "../ui/themes";
import { resetMedia, setSystemColorScheme } from "../test/media";
import { earlyFrameOf, prepareEarlyFrame } from "./early-frame";

const frameCss = readFileSync(join(__dirname, "..", "shell", "chrome", "frame.css"), "utf8");
const root = document.documentElement;

afterEach(() => {
  for (const name of ["data-boot-frame", "data-rail", "data-theme", "data-theme-id", "style"]) root.removeAttribute(name);
  document.head.innerHTML = "";
  document.body.innerHTML = "";
  localStorage.clear();
  vi.restoreAllMocks();
  resetMedia();
});

const stored = (doc: unknown) => JSON.stringify(doc);

describe("the early frame's settings", () => {
  it.each([
    ["nothing stored", null],
    ["an unreadable document", "{not json"],
    ["a document that is not an object", "[1,2]"],
    ["settings of the wrong type", stored({ settings: [1], sidebarCollapsed: "yes" })],
    [
      "a stored theme, rail width and folded rail",
      stored({ settings: { theme: "nocturne", sidebarWidth: 333.4 }, sidebarCollapsed: true }),
    ],
    ["an unknown theme and a width out of range", stored({ settings: { theme: "neon", sidebarWidth: 9000 } })],
    ["a theme that is not text and a width that is not a number", stored({ settings: { theme: 7, sidebarWidth: "wide" } })],
  ])("are the ones the application loads from %s", (_, text) => {
    if (text !== null) localStorage.setItem(STATE_KEY, text);
    // The loader reports an unreadable document; that is the case under test.
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const loaded = loadAppState();
    const early = earlyFrameOf(text);
    expect({ ...early, theme: themeById(early.theme).id }).toEqual({
      theme: themeById(loaded.settings.theme).id,
      sidebarWidth: clampSidebarWidth(loaded.settings.sidebarWidth),
      railCollapsed: loaded.sidebarCollapsed,
    });
  });

  it("falls back to the defaults for a document longer than local storage can hold", () => {
    const huge = stored({ settings: { theme: "nocturne" }, pad: "x".repeat(5 * 1024 * 1024) });
    expect(earlyFrameOf(huge)).toEqual(earlyFrameOf(null));
  });
});

describe("preparing the page", () => {
  const framed = () => {
    const style = document.createElement("style");
    style.textContent = frameCss;
    document.head.append(style);
    const frame = document.createElement("div");
    frame.className = "boot-frame";
    document.body.append(frame);
    return getComputedStyle(frame).display;
  };

  it("shows the frame in the main window with the stored theme and rail", () => {
    prepareEarlyFrame(root, "main", stored({ settings: { theme: "nocturne", sidebarWidth: 260 }, sidebarCollapsed: true }));
    expect(framed()).toBe("flex");
    expect([root.getAttribute("data-theme-id"), root.getAttribute("data-rail")]).toEqual(["nocturne", "collapsed"]);
    expect(root.style.getPropertyValue("--bg")).toBe(themeById("nocturne").tokens!["--bg"]);
    expect(root.style.getPropertyValue("--sidebar-w")).toBe("260px");
  });

  it("applies the system theme in the system's mode, and leaves following it to the shell", () => {
    setSystemColorScheme("light");
    prepareEarlyFrame(root, "main", stored({ settings: { theme: "system" } }));
    expect(root.getAttribute("data-theme")).toBe("light");
    // The user picks a theme in the running shell; the system's scheme then changes.
    applyTheme("ember");
    setSystemColorScheme("dark");
    expect(root.getAttribute("data-theme-id")).toBe("ember");
    expect(root.style.getPropertyValue("--bg")).toBe(themeById("ember").tokens!["--bg"]);
  });

  it("never shows it in the snip window, and leaves that window's theme to its own page", () => {
    prepareEarlyFrame(root, "snip", stored({ settings: { theme: "nocturne" } }));
    expect(framed()).toBe("none");
    expect([root.getAttribute("data-theme-id"), root.getAttribute("style")]).toEqual([null, null]);
  });
});
