// Branch and change count of each visible cell's folder, asked every 4 s while the board shows:
// once per folder, however many cells share it.
import { useState } from "react";
import { getGitStatusBrief, type GitStatusBrief } from "../projects/commands";
import { usePoll } from "../ui/usePoll";

export interface CellFolder {
  id: string;
  folder: string;
}

export const GIT_POLL_MS = 4_000;

function same(a: Record<string, GitStatusBrief>, b: Record<string, GitStatusBrief>): boolean {
  const ka = Object.keys(a);
  if (ka.length !== Object.keys(b).length) return false;
  return ka.every((k) => b[k] && a[k].branch === b[k].branch && a[k].dirty === b[k].dirty);
}

export function useGitStatus(cells: CellFolder[]): Record<string, GitStatusBrief> {
  const [status, setStatus] = useState<Record<string, GitStatusBrief>>({});
  const key = JSON.stringify(cells.map((c) => [c.id, c.folder]));

  usePoll(
    async (signal) => {
      const list: CellFolder[] = (JSON.parse(key) as [string, string][]).map(([id, folder]) => ({ id, folder }));
      const folders = [...new Set(list.map((c) => c.folder).filter((f) => f !== ""))];
      const byFolder = new Map(
        await Promise.all(
          folders.map((folder) =>
            getGitStatusBrief(folder).then(
              (r) => [folder, r] as const,
              () => [folder, null] as const,
            ),
          ),
        ),
      );
      const answers = list.filter((c) => byFolder.has(c.folder)).map((c) => ({ id: c.id, r: byFolder.get(c.folder)! }));
      if (signal.aborted) return;
      setStatus((prev) => {
        const next: Record<string, GitStatusBrief> = {};
        for (const { id, r } of answers) {
          if (r === null) {
            // A failed ask keeps what the cell showed.
            if (prev[id]) next[id] = prev[id];
          } else if (r && typeof r.branch === "string" && r.branch !== "") {
            next[id] = { branch: r.branch, dirty: Number.isFinite(Number(r.dirty)) ? Number(r.dirty) : 0 };
          }
        }
        return same(prev, next) ? prev : next;
      });
    },
    GIT_POLL_MS,
    { key },
  );

  return status;
}
