// What the main window's first frame needs before the application's code has loaded: the stored
// theme on the document and the projects rail as the shell will draw it. Runs from a classic
// script in the page's head (boot.ts), so nothing is painted before it; the snip window, which
// loads the same page, gets no frame.
import { applyTheme } from "../ui/apply-theme";
import { clampSidebarWidth } from "../state/settings/ranges";
import { defaultSettings } from "../state/settings/defaults";

/** Local storage holds at most this much per origin; a longer text is not the state document. */
const MAX_STATE_CHARS = 5 * 1024 * 1024;

export interface EarlyFrame {
  theme: unknown;
  sidebarWidth: number;
  railCollapsed: boolean;
}

const recordOf = (v: unknown): Record<string, unknown> | null =>
  v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : null;

/**
 * The frame's settings from the stored state document's text, read as the application's loader
 * reads them: stored settings over the defaults, and the defaults for a missing, unreadable or
 * oversized document.
 */
export function earlyFrameOf(stored: string | null): EarlyFrame {
  let doc: Record<string, unknown> | null = null;
  if (stored !== null && stored.length <= MAX_STATE_CHARS) {
    try {
      doc = recordOf(JSON.parse(stored));
    } catch {
      doc = null;
    }
  }
  const settings: Record<string, unknown> = { ...defaultSettings, ...(recordOf(doc?.settings) ?? {}) };
  return {
    theme: settings.theme,
    sidebarWidth: clampSidebarWidth(settings.sidebarWidth),
    railCollapsed: doc?.sidebarCollapsed === true,
  };
}

/**
 * Prepares the document for the window with this label: in the main window the frame is shown
 * with the stored theme and rail; in any other window it stays hidden (frame.css).
 */
export function prepareEarlyFrame(root: HTMLElement, label: string, stored: string | null): void {
  if (label !== "main") return;
  const frame = earlyFrameOf(stored);
  // The shell applies the same theme once it renders; applying it now keeps its first frame, and
  // the one before it, in the user's colours. Following the system's scheme is the shell's part:
  // a listener left here would put the system's colours back after the user picked a theme.
  applyTheme(frame.theme as string)();
  root.style.setProperty("--sidebar-w", `${frame.sidebarWidth}px`);
  if (frame.railCollapsed) root.setAttribute("data-rail", "collapsed");
  root.setAttribute("data-boot-frame", "");
}
