// A changed path as git reports it, and the three questions the dock asks of one.

/** One changed path of `git status`: its index and work-tree letters, and a rename's source. */
export interface GitChange {
  path: string;
  index: string;
  worktree: string;
  from: string | null;
}

export interface GitChanges {
  isRepo: boolean;
  branch: string;
  hasCommits: boolean;
  changes: GitChange[];
}

export function isUntrackedChange(change: GitChange): boolean {
  return change.index === "?" && change.worktree === "?";
}

export function isStagedChange(change: GitChange): boolean {
  return change.index !== " " && change.index !== "?";
}

export function hasWorktreeChange(change: GitChange): boolean {
  return change.worktree !== " ";
}
