// The release note built into the front end and the rules that turn it into dialog sections.
import type { IconName } from "../../ui/Icon";

export interface ReleaseNote {
  version: string;
  title: string;
  date: string;
  body: string;
}

export type ReleaseKind = "new" | "improved" | "fixed" | "other";

export interface ReleaseSection {
  title: string;
  body: string;
  kind: ReleaseKind;
  icon: IconName;
}

/** The note of this version (the version is the application's own). */
export const releaseNote: ReleaseNote = {
  version: "0.9.6",
  title: "Clearer workflows",
  date: "2026-09-23",
  body: [
    "The composer now shows the model handling each workflow stage, so Plan and Build are easier to distinguish.",
    "Quick-run creation has been removed; previous conversations remain available.",
    "The workflow options menu opens below its button, and the title bar has better spacing.",
  ].join("\n"),
};

const KINDS: [string[], ReleaseKind, IconName][] = [
  [["new", "add", "added", "introduc"], "new", "sparkles"],
  [["improv", "updat", "chang", "better", "enhanc", "polish"], "improved", "refresh"],
  [["fix", "fixe", "bug", "resolv", "patch"], "fixed", "check"],
];

function kindOf(title: string): { kind: ReleaseKind; icon: IconName } {
  const words = title.toLowerCase().split(/[^a-z0-9]+/);
  for (const [prefixes, kind, icon] of KINDS) {
    if (words.some((w) => prefixes.some((p) => w.startsWith(p)))) return { kind, icon };
  }
  return { kind: "other", icon: "star" };
}

const SECTION_HEADING = /^#{2,3}[ \t]+(.*)$/;

/** Splits a note's body at its "##"/"###" headings; text before the first heading is untitled. */
export function releaseSections(body: string): ReleaseSection[] {
  const raw: { title: string; lines: string[] }[] = [{ title: "", lines: [] }];
  for (const line of body.replace(/\r\n/g, "\n").split("\n")) {
    const heading = SECTION_HEADING.exec(line);
    if (heading) raw.push({ title: heading[1].trim(), lines: [] });
    else raw[raw.length - 1].lines.push(line);
  }
  return raw
    .map(({ title, lines }) => ({ title, body: lines.join("\n").trim() }))
    .filter((s) => s.title !== "" || s.body !== "")
    .map((s) => ({ ...s, ...kindOf(s.title) }));
}

const MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"];

/** '2026-09-23' reads 'September 23, 2026'; anything that is not such a date is shown as given. */
export function formatReleaseDate(date: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(date);
  if (!m) return date;
  const month = Number(m[2]);
  const day = Number(m[3]);
  if (month < 1 || month > 12 || day < 1 || day > 31) return date;
  return `${MONTHS[month - 1]} ${day}, ${m[1]}`;
}
