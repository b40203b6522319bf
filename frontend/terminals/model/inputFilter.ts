// Input from the widget: the same multi-character text arriving twice within 250 ms is the
// widget delivering one paste twice; the second copy is dropped (a third one passes).

const REPEAT_WINDOW_MS = 250;

export class InputDeduper {
  private last: { data: string; at: number; dropped: boolean } | null = null;

  accept(data: string, now: number): boolean {
    const eligible = data.length > 1 && (!data.startsWith("\x1b") || data.startsWith("\x1b[200~"));
    const prev = this.last;
    if (eligible && prev && prev.data === data && now - prev.at <= REPEAT_WINDOW_MS && !prev.dropped) {
      prev.dropped = true;
      return false;
    }
    this.last = { data, at: now, dropped: false };
    return true;
  }
}

/** At most this many bytes of clipboard text may be set by a program (OSC 52). */
export const OSC52_MAX_BYTES = 1024 * 1024;

/**
 * The text an OSC 52 sequence asks to copy: the Base64 part after the first ";". Null for a query
 * ("?"), an empty value, bad Base64 or UTF-8, or a value above the cap.
 */
export function osc52Text(payload: string): string | null {
  const semi = payload.indexOf(";");
  const value = (semi >= 0 ? payload.slice(semi + 1) : payload).trim();
  if (value === "" || value === "?") return null;
  if (value.length > Math.ceil(OSC52_MAX_BYTES / 3) * 4 + 4) return null;
  try {
    const binary = atob(value);
    if (binary.length > OSC52_MAX_BYTES) return null;
    const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

/**
 * Clipboard text as it may reach a program: control characters other than tab and line breaks
 * are dropped, so a pasted escape sequence cannot end a bracketed paste or drive the terminal.
 */
export function pasteSafeText(text: string): string {
  return text.replace(/[\x00-\x08\x0b\x0c\x0e-\x1f\x7f-\x9f]/g, "");
}
