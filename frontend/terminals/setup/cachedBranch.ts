// The git branch of a favourite's folder, asked once per folder every 30 seconds at most.
import { useEffect, useState } from "react";
import { getGitBranch } from "../../shell/commands";

export const BRANCH_CACHE_MS = 30_000;

interface Entry {
  branch: string | null;
  at: number;
}

const cache = new Map<string, Entry>();
const inFlight = new Map<string, Promise<string | null>>();

/** The branch kept for the folder, fresh or not; undefined when nothing was asked yet. */
export function peekBranch(folder: string): string | null | undefined {
  return cache.get(folder)?.branch;
}

/**
 * The folder's branch: the kept answer while it is younger than 30 s, else a new `git_branch`
 * call, which callers asking meanwhile share. A blank answer or a failure reads as none.
 */
export function cachedBranch(folder: string, now: () => number = Date.now): Promise<string | null> {
  const kept = cache.get(folder);
  if (kept && now() - kept.at < BRANCH_CACHE_MS) return Promise.resolve(kept.branch);
  const pending = inFlight.get(folder);
  if (pending) return pending;
  const request = getGitBranch(folder)
    .then(
      (answer) => (typeof answer === "string" && answer.trim() !== "" ? answer.trim() : null),
      () => null,
    )
    .then((branch) => {
      cache.set(folder, { branch, at: now() });
      inFlight.delete(folder);
      return branch;
    });
  inFlight.set(folder, request);
  return request;
}

/** The kept branch at once, then the fresh one when it arrives. */
export function useBranch(folder: string): string | null {
  const [branch, setBranch] = useState<string | null>(() => peekBranch(folder) ?? null);
  useEffect(() => {
    let alive = true;
    setBranch(peekBranch(folder) ?? null);
    if (folder.trim() === "") return;
    cachedBranch(folder).then((b) => {
      if (alive) setBranch(b);
    });
    return () => {
      alive = false;
    };
  }, [folder]);
  return branch;
}

export function resetBranchCacheForTests(): void {
  cache.clear();
  inFlight.clear();
}
