// Git summaries of a folder, one wrapper per native command.
import { invoke } from "../platform/ipc";

export interface GitStatusBrief {
  branch: string;
  /** Changed and untracked entries. */
  dirty: number;
}

export function getGitStatusBrief(path: string): Promise<GitStatusBrief> {
  return invoke<GitStatusBrief>("git_status_brief", { path });
}
