// Font and scroll arithmetic of a pane, kept apart from the widget so it can be checked alone.

export const MIN_FONT = 10;
export const MAX_FONT = 24;
const NARROW_COLUMNS = 48;

/** Narrow panes shrink their font so that about 48 columns fit, never below 10 px. */
export function narrowFontSize(columns: number, currentSize: number, configuredSize: number): number {
  return Math.min(configuredSize, Math.max(MIN_FONT, Math.floor((columns * currentSize) / NARROW_COLUMNS)));
}

/** Ctrl + wheel zoom: every full 100 px of wheel travel is one step. */
export class WheelZoom {
  private travel = 0;

  /** Adds one wheel event; returns the new size, or null when it does not change. */
  onWheel(deltaY: number, deltaMode: number, configuredSize: number): number | null {
    const px = deltaMode === 1 ? deltaY * 16 : deltaMode === 2 ? deltaY * 100 : deltaY;
    this.travel += px;
    const steps = Math.trunc(this.travel / 100);
    if (steps === 0) return null;
    this.travel -= steps * 100;
    const base = Math.round(configuredSize);
    const size = Math.min(MAX_FONT, Math.max(MIN_FONT, base - steps));
    return size === base ? null : size;
  }
}

export interface ScrollState {
  viewportY: number;
  baseY: number;
  rows: number;
}

export const MIN_THUMB_PX = 28;

/** The thumb's top and height as fractions of the track; null while there is no scrollback. */
export function thumbGeometry(s: ScrollState): { top: number; height: number } | null {
  if (s.baseY <= 0) return null;
  const total = s.baseY + s.rows;
  return { top: s.viewportY / total, height: s.rows / total };
}

/** The line a thumb drag lands on, from the line where it started. */
export function dragLine(startLine: number, travelPx: number, trackPx: number, thumbPx: number, baseY: number): number {
  const room = trackPx - thumbPx;
  const lines = room > 0 ? Math.round((travelPx / room) * baseY) : 0;
  return Math.min(baseY, Math.max(0, startLine + lines));
}

/** A click on the track centres the view on that point. */
export function clickLine(fraction: number, s: ScrollState): number {
  return Math.min(s.baseY, Math.max(0, Math.round(fraction * (s.baseY + s.rows) - s.rows / 2)));
}
