// The shell's own native commands, one wrapper each. Failures reach the caller as the command's
// own error sentence, except where a wrapper says otherwise.
import { openDialog } from "../platform/dialog";
import { invoke } from "../platform/ipc";
import { homeDir } from "../platform/path";

function trimTrailingSeparators(path: string): string {
  return path.replace(/[/\\]+$/, "");
}

/**
 * The user's home folder, never rejecting: the native answer when it is not empty, else the
 * path plugin's home folder without trailing separators, else the empty text.
 */
export async function getHomeDir(): Promise<string> {
  try {
    const home = await invoke<unknown>("get_home_dir");
    if (typeof home === "string" && home !== "") return home;
  } catch {
    // Fall back to the path plugin below.
  }
  try {
    return trimTrailingSeparators(await homeDir());
  } catch {
    return "";
  }
}

export function pathExists(path: string): Promise<boolean> {
  return invoke<boolean>("path_exists", { path });
}

export function openInVsCode(path: string): Promise<void> {
  return invoke("open_in_vscode", { path });
}

export function revealInFileManager(path: string): Promise<void> {
  return invoke("reveal_in_file_manager", { path });
}

export function getAppVersion(): Promise<string> {
  return invoke<string>("get_app_version");
}

/** The native folder chooser; resolves with one chosen folder, or null when cancelled. */
export async function chooseProjectFolder(defaultPath?: string | null): Promise<string | null> {
  const start = typeof defaultPath === "string" && defaultPath.trim() !== "" ? defaultPath : undefined;
  return openDialog({ directory: true, title: "Choose a project folder", defaultPath: start });
}

/** The folder's current git branch (the native command's text, unchanged). */
export function getGitBranch(path: string): Promise<string> {
  return invoke<string>("git_branch", { path });
}
