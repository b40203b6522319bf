// Pure rules of the dock's file tree: which rows show, and how a read file is cut for the viewer.
/** One entry of a project folder listing; folders come first. */
export interface ListedEntry {
  name: string;
  rel: string;
  dir: boolean;
  size: number;
}

export interface DirListing {
  entries: ListedEntry[];
  truncated: boolean;
}

export interface ProjectFileRead {
  text: string;
  size: number;
  truncated: boolean;
  binary: boolean;
  lossy: boolean;
  exists: boolean;
}

export type FolderState = { kind: "loading" } | { kind: "ready"; listing: DirListing } | { kind: "error"; message: string };

export type TreeRow =
  | { kind: "entry"; entry: ListedEntry; depth: number; expanded: boolean; folder: string }
  | { kind: "note"; folder: string; depth: number; note: "loading" | "error" | "empty" | "more"; message?: string };

export const VIEWER_LINE_LIMIT = 5_000;

function parentOf(rel: string): string {
  const cut = rel.lastIndexOf("/");
  return cut < 0 ? "" : rel.slice(0, cut);
}

/** Without a filter: the tree as opened. With one: every loaded entry whose path contains it, flat. */
export function treeRows(folders: ReadonlyMap<string, FolderState>, expanded: ReadonlySet<string>, filter: string): TreeRow[] {
  const needle = filter.trim().toLowerCase();
  if (needle) {
    const rows: TreeRow[] = [];
    for (const state of folders.values()) {
      if (state.kind !== "ready") continue;
      for (const entry of state.listing.entries)
        if (entry.rel.toLowerCase().includes(needle))
          rows.push({ kind: "entry", entry, depth: 0, expanded: false, folder: parentOf(entry.rel) });
    }
    return rows;
  }
  const rows: TreeRow[] = [];
  const walk = (rel: string, depth: number) => {
    const state = folders.get(rel);
    if (!state) return;
    if (state.kind === "loading") {
      if (rel !== "") rows.push({ kind: "note", folder: rel, depth, note: "loading" });
      return;
    }
    if (state.kind === "error") {
      if (rel !== "") rows.push({ kind: "note", folder: rel, depth, note: "error", message: state.message });
      return;
    }
    if (state.listing.entries.length === 0 && rel !== "") rows.push({ kind: "note", folder: rel, depth, note: "empty" });
    for (const entry of state.listing.entries) {
      const open = entry.dir && expanded.has(entry.rel);
      rows.push({ kind: "entry", entry, depth, expanded: open, folder: rel });
      if (open) walk(entry.rel, depth + 1);
    }
    if (state.listing.truncated) rows.push({ kind: "note", folder: rel, depth, note: "more" });
  };
  walk("", 0);
  return rows;
}

export type EntryRow = Extract<TreeRow, { kind: "entry" }>;

/** The row that holds the tree's focus: the focused one while it shows, else the first. */
export function treeFocus(rows: readonly EntryRow[], focused: string | null): string | null {
  return focused !== null && rows.some((row) => row.entry.rel === focused) ? focused : (rows[0]?.entry.rel ?? null);
}

/** What a key does in the tree: move the focus, open or close a folder, nothing ("stay"), or null when the key is not the tree's. */
export type TreeKeyMove = { kind: "focus"; rel: string } | { kind: "toggle"; rel: string } | { kind: "stay" } | null;

/**
 * The tree's keys: arrows, Home and End move the focus; Right opens a folder or steps into an
 * open one, Left closes an open folder or steps out to its parent. A flat filtered list opens and
 * closes nothing.
 */
export function treeKeyMove(key: string, rows: readonly EntryRow[], focusRel: string | null, filtering: boolean): TreeKeyMove {
  if (rows.length === 0) return null;
  const at = rows.findIndex((row) => row.entry.rel === focusRel);
  const row = rows[at];
  const go = (index: number): TreeKeyMove => ({ kind: "focus", rel: rows[Math.max(0, Math.min(rows.length - 1, index))].entry.rel });
  if (key === "ArrowDown") return go(at < 0 ? 0 : at + 1);
  if (key === "ArrowUp") return go(at < 0 ? 0 : at - 1);
  if (key === "Home") return go(0);
  if (key === "End") return go(rows.length - 1);
  if (key === "ArrowRight" && !filtering && row?.entry.dir) {
    if (!row.expanded) return { kind: "toggle", rel: row.entry.rel };
    return rows[at + 1]?.depth > row.depth ? go(at + 1) : { kind: "stay" };
  }
  if (key === "ArrowLeft" && !filtering && row) {
    if (row.expanded) return { kind: "toggle", rel: row.entry.rel };
    return row.folder ? { kind: "focus", rel: row.folder } : { kind: "stay" };
  }
  return null;
}

export function viewerLines(text: string): { lines: string[]; total: number } {
  const all = text.replace(/\r\n/g, "\n").split("\n");
  if (all.length > 0 && all[all.length - 1] === "") all.pop();
  return { lines: all.slice(0, VIEWER_LINE_LIMIT), total: all.length };
}
