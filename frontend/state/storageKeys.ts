// Local-storage keys owned by the application shell, and the small readers of the single-value keys.
import { readStorage, writeStorage } from "../platform/local-storage";

export const STATE_KEY = "halvex.desktop.state.v1";
/** Where an unparsable state document is kept before the defaults replace it. */
export const STATE_CORRUPT_KEY = `${STATE_KEY}.corrupt`;
export const NOTIFICATIONS_KEY = "halvex.notifications";
export const PROJECTS_EXPANDED_KEY = "halvex.desktop.projectsExpanded.v1";
export const SIDEBAR_SCROLL_KEY = "halvex.desktop.sidebarScroll.v1";
export const SEEN_WHATS_NEW_KEY = "halvex.desktop.seenWhatsNew.v1";
export const INTAKE_KEY_PREFIX = "halvex.desktop.mc.intake.";

/** The rail's stored scroll offset; anything but a finite number above 0 reads as 0. */
export function readSidebarScroll(): number {
  const raw = readStorage(SIDEBAR_SCROLL_KEY);
  const n = raw === null || raw.trim() === "" ? NaN : Number(raw);
  return Number.isFinite(n) && n > 0 ? n : 0;
}

export function writeSidebarScroll(offset: number): void {
  writeStorage(SIDEBAR_SCROLL_KEY, String(Math.round(offset)));
}

export function readSeenWhatsNew(): string | null {
  return readStorage(SEEN_WHATS_NEW_KEY);
}

export function writeSeenWhatsNew(version: string): void {
  writeStorage(SEEN_WHATS_NEW_KEY, version);
}
