// Times and paths written for people.

function parseTime(time: string | null | undefined): number | null {
  if (!time) return null;
  const t = new Date(time).getTime();
  return Number.isNaN(t) ? null : t;
}

/** A short relative time for lists ("just now", "5m ago", "3d ago", then the date). */
export function formatAgo(time: string | null | undefined, now: number = Date.now()): string {
  const t = parseTime(time);
  if (t === null) return "—";
  const seconds = Math.round((now - t) / 1000);
  const minutes = Math.round(seconds / 60);
  const hours = Math.round(minutes / 60);
  const days = Math.round(hours / 24);
  if (seconds < 45) return "just now";
  if (minutes < 60) return `${minutes}m ago`;
  if (hours < 24) return `${hours}h ago`;
  if (days < 7) return `${days}d ago`;
  return new Date(t).toLocaleDateString(undefined, { month: "short", day: "numeric" });
}

/** A date and time for settings texts. */
export function formatDateTime(time: string | null | undefined): string {
  const t = parseTime(time);
  if (t === null) return "—";
  return new Date(t).toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" });
}

/** The last component of a path, accepting "/" and "\" as separators. */
export function folderBaseName(path: string): string {
  const trimmed = path.replace(/[/\\]+$/, "");
  const parts = trimmed.split(/[/\\]/);
  const last = parts[parts.length - 1];
  if (last) return last;
  return trimmed || path;
}

/**
 * The text cut to at most `max` characters at the end of a word, when a word ends in its second
 * half; a single long word is cut at the limit.
 */
export function cutAtWord(text: string, max: number): string {
  if (text.length <= max) return text;
  const blank = text.slice(0, max + 1).search(/\s\S*$/);
  return text.slice(0, blank >= max / 2 ? blank : max).trimEnd();
}

/** A name shortened to at most `max` characters, ending in "…" when it was cut so the cut shows. */
export function clipName(text: string, max: number): string {
  if (text.length <= max) return text;
  return `${cutAtWord(text, max - 1).replace(/[\s,.;:!?-]+$/, "")}…`;
}
