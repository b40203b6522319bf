// The Files tab's state: the folders read so far (each on first opening), which are open, the
// filter, the tree's focus and keys, and the file shown in the viewer. Answers for another
// project folder, or from before a refresh, are dropped.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from "react";
import { listProjectDir } from "../commands";
import { treeFocus, treeKeyMove, treeRows, type EntryRow, type FolderState } from "../model/fileTree";

export function useDockFiles(root: string, active: boolean) {
  const [folders, setFolders] = useState<ReadonlyMap<string, FolderState>>(new Map());
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const [focused, setFocused] = useState<string | null>(null);
  const [filter, setFilter] = useState("");
  const [openFile, setOpenFile] = useState<string | null>(null);
  const [viewerReloads, setViewerReloads] = useState(0);
  const generation = useRef(0);
  const liveRoot = useRef<string | null>(root);
  const treeRef = useRef<HTMLDivElement>(null);

  const load = useCallback(
    (rel: string) => {
      const gen = generation.current;
      setFolders((map) => new Map(map).set(rel, { kind: "loading" }));
      listProjectDir(root, rel).then(
        (listing) => {
          if (liveRoot.current === root && generation.current === gen)
            setFolders((map) => new Map(map).set(rel, { kind: "ready", listing }));
        },
        (error: unknown) => {
          if (liveRoot.current === root && generation.current === gen)
            setFolders((map) => new Map(map).set(rel, { kind: "error", message: String(error) }));
        },
      );
    },
    [root],
  );

  useEffect(() => {
    liveRoot.current = root;
    generation.current += 1;
    setFolders(new Map());
    setExpanded(new Set());
    setFocused(null);
    setFilter("");
    setOpenFile(null);
    load("");
    return () => {
      liveRoot.current = null;
    };
  }, [root, load]);

  // Coming back to the tab rereads the open file.
  const wasActive = useRef(active);
  useEffect(() => {
    if (active && !wasActive.current && openFile) setViewerReloads((n) => n + 1);
    wasActive.current = active;
  }, [active, openFile]);

  const refresh = () => {
    generation.current += 1;
    setFolders(new Map());
    load("");
    for (const rel of expanded) load(rel);
  };

  const rows = treeRows(folders, expanded, filter);
  const entryRows = rows.filter((row): row is EntryRow => row.kind === "entry");
  const focusRel = treeFocus(entryRows, focused);
  const filtering = filter.trim() !== "";

  const focusRow = (rel: string) => {
    setFocused(rel);
    requestAnimationFrame(() => {
      const el = treeRef.current?.querySelector<HTMLElement>(`[data-rel="${CSS.escape(rel)}"]`);
      el?.focus();
      el?.scrollIntoView({ block: "nearest" });
    });
  };

  const toggle = (rel: string) => {
    if (filtering) {
      setFilter("");
      setExpanded((set) => new Set(set).add(rel));
      if (!folders.has(rel)) load(rel);
      return;
    }
    setExpanded((set) => {
      const next = new Set(set);
      if (next.has(rel)) next.delete(rel);
      else next.add(rel);
      return next;
    });
    if (!expanded.has(rel) && !folders.has(rel)) load(rel);
  };

  const onTreeKey = (event: KeyboardEvent) => {
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    const move = treeKeyMove(event.key, entryRows, focusRel, filtering);
    if (!move) return;
    if (move.kind === "focus") focusRow(move.rel);
    else if (move.kind === "toggle") toggle(move.rel);
    event.preventDefault();
  };

  const onFilterKey = (event: KeyboardEvent) => {
    if (event.key === "Escape" && filter) {
      event.preventDefault();
      event.stopPropagation();
      setFilter("");
    } else if (event.key === "ArrowDown" && entryRows[0]) {
      event.preventDefault();
      focusRow(entryRows[0].entry.rel);
    }
  };

  const closeViewer = () => {
    const rel = openFile;
    setOpenFile(null);
    if (rel) focusRow(rel);
  };

  return {
    top: folders.get(""),
    rows,
    filter,
    filtering,
    focusRel,
    openFile,
    viewerReloads,
    treeRef,
    load,
    refresh,
    toggle,
    setFilter,
    setFocused,
    setOpenFile,
    onTreeKey,
    onFilterKey,
    closeViewer,
  };
}
