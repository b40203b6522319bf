// The agent instruction files a project can hold, which of them can be edited here, and the
// starting text of a new one. A file is edited with LF line ends and written back with the ends it
// had.
import type { ProjectFileRead } from "./fileTree";

export interface RulesFile {
  rel: string;
  readBy: string;
}

export const rulesFiles: readonly RulesFile[] = [
  { rel: "CLAUDE.md", readBy: "Claude Code" },
  { rel: "AGENTS.md", readBy: "Codex, OpenCode and others" },
  { rel: "GEMINI.md", readBy: "Gemini CLI" },
  { rel: ".claude/CLAUDE.md", readBy: "Claude Code (kept inside .claude/)" },
];

/** Why a read file cannot be edited without harm, or null when it can. */
export function rulesBlockedReason(read: Pick<ProjectFileRead, "binary" | "lossy" | "truncated">): string | null {
  if (read.binary) return "This file isn't text, so it can't be edited here — saving would corrupt it.";
  if (read.lossy)
    return "This file isn't UTF-8 (it looks like a legacy encoding), so it can't be edited here — saving would replace its special characters. Convert it to UTF-8 first.";
  if (read.truncated)
    return "This file is too large to load in full. Editing is off because saving would cut the file short — open it in your editor instead.";
  return null;
}

export interface LoadedRulesFile {
  rel: string;
  exists: boolean;
  /** The text exactly as read ("" when missing or blocked). */
  raw: string;
  /** `raw` with CRLF turned into LF: the form that is edited. */
  text: string;
  crlf: boolean;
  blocked: string | null;
}

export function loadRulesFile(rel: string, read: ProjectFileRead): LoadedRulesFile {
  const blocked = read.exists ? rulesBlockedReason(read) : null;
  const raw = read.exists && !blocked ? read.text : "";
  return { rel, exists: read.exists, raw, text: raw.replace(/\r\n/g, "\n"), crlf: raw.includes("\r\n"), blocked };
}

/** The text to write for what the editor holds, with the file's own line ends. */
export function rulesTextToWrite(file: Pick<LoadedRulesFile, "crlf">, editorText: string): string {
  return file.crlf ? editorText.replace(/\r?\n/g, "\r\n") : editorText;
}

/** What the file list knows of each file: being read, unreadable, there, or not there yet. */
export type RulesFileTag = { kind: "reading" } | { kind: "error"; message: string } | { kind: "exists" } | { kind: "missing" };

/** The tag beside a file's name; null for a file that simply exists. */
export function rulesTagText(tag: RulesFileTag | undefined, createdHere: boolean): string | null {
  if (createdHere) return "new";
  if (!tag || tag.kind === "reading") return "…";
  if (tag.kind === "error") return "error";
  return tag.kind === "exists" ? null : "missing";
}

/** The file opened first: the first that exists, else the first of the list. */
export function firstRulesFile(tags: readonly RulesFileTag[]): string {
  return (rulesFiles.find((_, i) => tags[i]?.kind === "exists") ?? rulesFiles[0]).rel;
}

/**
 * What Save does after reading the file again: write, ask first because the file changed on disk
 * since it was opened (made, removed or edited), or stop because it can no longer be edited.
 */
export type RulesSaveCheck = { kind: "write" } | { kind: "changed" } | { kind: "blocked"; reason: string };

export function rulesSaveCheck(opened: Pick<LoadedRulesFile, "exists" | "raw">, now: ProjectFileRead): RulesSaveCheck {
  const reason = now.exists ? rulesBlockedReason(now) : null;
  if (reason) return { kind: "blocked", reason };
  if (now.exists !== opened.exists || (now.exists && now.text !== opened.raw)) return { kind: "changed" };
  return { kind: "write" };
}

export function rulesTemplate(file: string, projectName: string): string {
  const who = file === "GEMINI.md" ? "Gemini" : file === "AGENTS.md" ? "coding agents" : "Claude";
  return [
    `# ${projectName} — instructions for ${who}`,
    "",
    "## What this project is",
    "One or two sentences on what it does and who uses it.",
    "",
    "## How to run and check",
    "- Install: ",
    "- Run: ",
    "- Test / typecheck (run before calling work done): ",
    "",
    "## Conventions",
    "- ",
    "",
    "## Do not",
    "- ",
    "",
  ].join("\n");
}
