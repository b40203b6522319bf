// Pure rules of the dock's changes tab: the two groups, letters, labels, selection and diff lines.
import { hasWorktreeChange, isStagedChange, isUntrackedChange, type GitChange, type GitChanges } from "./gitChange";

export type ChangeGroup = "staged" | "changes";

export const changeKindLabels: Readonly<Record<string, string>> = {
  M: "Modified",
  A: "Added",
  D: "Deleted",
  R: "Renamed",
  C: "Copied",
  T: "Type changed",
  U: "Conflicted",
  "?": "Untracked",
};

export function groupChanges(changes: readonly GitChange[]): { staged: GitChange[]; changes: GitChange[] } {
  return { staged: changes.filter(isStagedChange), changes: changes.filter(hasWorktreeChange) };
}

export function changeLetter(change: GitChange, group: ChangeGroup): string {
  if (group === "staged") return change.index;
  return isUntrackedChange(change) ? "?" : change.worktree;
}

export function changeTone(letter: string): "add" | "del" | "mod" {
  if (letter === "A" || letter === "?") return "add";
  if (letter === "D" || letter === "U") return "del";
  return "mod";
}

export function splitChangePath(path: string): { dir: string; base: string } {
  const trimmed = path.endsWith("/") ? path.slice(0, -1) : path;
  const cut = trimmed.lastIndexOf("/");
  return { dir: trimmed.slice(0, cut + 1), base: trimmed.slice(cut + 1) };
}

export function branchLabel(result: Pick<GitChanges, "branch" | "hasCommits">): string {
  const name = result.branch.trim();
  if (result.hasCommits) return name || "detached";
  return `${name || "new repo"} · no commits yet`;
}

/** The paths to send to unstage: a rename or copy also releases its source path. */
export function unstagePaths(changes: readonly GitChange[]): string[] {
  return changes.flatMap((change) =>
    (change.index === "R" || change.index === "C") && change.from ? [change.path, change.from] : [change.path],
  );
}

export interface ChangeSelection {
  path: string;
  group: ChangeGroup;
}

/** Keeps the selection on its file after a refresh, following it to the other group when it moved. */
export function reconcileSelection(selection: ChangeSelection | null, changes: readonly GitChange[]): ChangeSelection | null {
  if (!selection) return null;
  const groups = groupChanges(changes);
  const other: ChangeGroup = selection.group === "staged" ? "changes" : "staged";
  if (groups[selection.group].some((change) => change.path === selection.path)) return selection;
  if (groups[other].some((change) => change.path === selection.path)) return { path: selection.path, group: other };
  return null;
}

/** A click on a file: selects it in that group, or clears the selection when it was already selected there. */
export function toggleSelection(selection: ChangeSelection | null, path: string, group: ChangeGroup): ChangeSelection | null {
  return selection && selection.path === path && selection.group === group ? null : { path, group };
}

/** What the selected file's diff depends on: its group, path and both status letters; null without a selection. */
export function diffKey(selection: ChangeSelection | null, change: GitChange | undefined): string | null {
  return selection && change ? `${selection.group}|${change.path}|${change.index}${change.worktree}` : null;
}

export type DiffLineKind = "hunk" | "add" | "del" | "meta" | "ctx";

export const DIFF_LINE_LIMIT = 3_000;

export function splitDiffLines(diff: string): string[] {
  const lines = diff.replace(/\r\n/g, "\n").split("\n");
  if (lines.length > 0 && lines[lines.length - 1] === "") lines.pop();
  return lines;
}

/** Classifies at most `limit` lines; file headers outside a hunk are meta, never additions or deletions. */
export function classifyDiffLines(lines: readonly string[], limit = DIFF_LINE_LIMIT): DiffLineKind[] {
  const shown = lines.slice(0, limit);
  if (!lines.some((line) => line.startsWith("@@"))) return shown.map(() => "ctx");
  let inHunk = false;
  return shown.map((line) => {
    if (line.startsWith("diff --git ")) inHunk = false;
    if (line.startsWith("@@")) {
      inHunk = true;
      return "hunk";
    }
    if (!inHunk) return "meta";
    if (line.startsWith("+")) return "add";
    if (line.startsWith("-")) return "del";
    if (line.startsWith("\\")) return "meta";
    return "ctx";
  });
}

export function isBinaryDiff(diff: string): boolean {
  return (
    diff.includes("GIT binary patch") || splitDiffLines(diff).some((line) => line.startsWith("Binary files ") && line.endsWith(" differ"))
  );
}

/** What to say instead of a diff when git printed none. */
export function blankDiffText(letter: string): string {
  if (letter === "D") return "This file was deleted.";
  if (letter === "?" || letter === "A") return "New empty file.";
  return "No text changes (a mode change, or whitespace git ignores).";
}
