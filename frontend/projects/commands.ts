// Project files and git, one wrapper per native command, and the predicates on a git change.
import { invoke } from "../platform/ipc";
import type { BrainScan } from "./model/brainBriefing";
import type { DirListing, ProjectFileRead } from "./model/fileTree";
import type { CommandRun } from "./model/checkRun";
import type { GitChanges } from "./model/gitChange";

export type { CommandRun } from "./model/checkRun";
export type { DirListing, ListedEntry, ProjectFileRead } from "./model/fileTree";

export { hasWorktreeChange, isStagedChange, isUntrackedChange } from "./model/gitChange";
export type { GitChange, GitChanges } from "./model/gitChange";

export interface GitStatusBrief {
  branch: string;
  /** Changed and untracked entries. */
  dirty: number;
}

export function getGitStatusBrief(path: string): Promise<GitStatusBrief> {
  return invoke<GitStatusBrief>("git_status_brief", { path });
}

export function listProjectDir(root: string, rel = ""): Promise<DirListing> {
  return invoke<DirListing>("project_list_dir", { root, rel });
}

export function readProjectFile(root: string, rel: string): Promise<ProjectFileRead> {
  return invoke<ProjectFileRead>("project_read_file", { root, rel });
}

export function writeProjectFile(root: string, rel: string, contents: string): Promise<void> {
  return invoke<void>("project_write_file", { root, rel, contents });
}

export function getGitChanges(path: string): Promise<GitChanges> {
  return invoke<GitChanges>("git_changes", { path });
}

export function getGitFileDiff(path: string, file: string, staged: boolean, untracked: boolean): Promise<string> {
  return invoke<string>("git_file_diff", { path, file, staged, untracked });
}

export function stageFiles(path: string, files: string[]): Promise<void> {
  return invoke<void>("git_stage", { path, files });
}

export function unstageFiles(path: string, files: string[]): Promise<void> {
  return invoke<void>("git_unstage", { path, files });
}

/** Answers the new commit's short hash. */
export function commitStaged(path: string, message: string): Promise<string> {
  return invoke<string>("git_commit", { path, message });
}

export function runProjectCheck(cwd: string, command: string, timeoutSecs = 900): Promise<CommandRun> {
  return invoke<CommandRun>("project_run_check", { cwd, command, timeoutSecs });
}

export function scanProjectBrain(root: string): Promise<BrainScan> {
  return invoke<BrainScan>("project_brain_scan", { root });
}
