// The Files tab: a lazily loaded tree of the project folder and a read-only viewer of one file.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from "react";
import type { Project } from "../../state/types";
import { Button, IconButton } from "../../ui/Button";
import { Icon } from "../../ui/Icon";
import { listProjectDir } from "../commands";
import { treeRows, type FolderState, type TreeRow } from "../model/fileTree";
import { FileViewer } from "./FileViewer";

const rowKey = (row: TreeRow) => (row.kind === "entry" ? row.entry.rel : `note:${row.folder}`);

export function DockFiles({ project, active }: { project: Project; active: boolean }) {
  const root = project.path;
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
  const entryRows = rows.filter((row) => row.kind === "entry");
  const focusRel = focused !== null && entryRows.some((row) => row.entry.rel === focused) ? focused : (entryRows[0]?.entry.rel ?? null);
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
    if (event.ctrlKey || event.altKey || event.metaKey || entryRows.length === 0) return;
    const at = entryRows.findIndex((row) => row.entry.rel === focusRel);
    const row = entryRows[at];
    const go = (index: number) => focusRow(entryRows[Math.max(0, Math.min(entryRows.length - 1, index))].entry.rel);
    if (event.key === "ArrowDown") go(at < 0 ? 0 : at + 1);
    else if (event.key === "ArrowUp") go(at < 0 ? 0 : at - 1);
    else if (event.key === "Home") go(0);
    else if (event.key === "End") go(entryRows.length - 1);
    else if (event.key === "ArrowRight" && !filtering && row?.entry.dir) {
      if (row.expanded) {
        if (entryRows[at + 1]?.depth > row.depth) go(at + 1);
      } else toggle(row.entry.rel);
    } else if (event.key === "ArrowLeft" && !filtering && row) {
      if (row.expanded) toggle(row.entry.rel);
      else if (row.folder) focusRow(row.folder);
    } else return;
    event.preventDefault();
  };

  const closeViewer = () => {
    const rel = openFile;
    setOpenFile(null);
    if (rel) focusRow(rel);
  };

  const top = folders.get("");
  let body: React.ReactNode;
  if (!top || top.kind === "loading")
    body = (
      <div className="dk-state">
        <span className="dk-spinner" aria-hidden="true" />
        Reading folder…
      </div>
    );
  else if (top.kind === "error")
    body = (
      <div className="dk-state">
        <h3>Couldn't read this folder</h3>
        <p>{top.message}</p>
        <Button size="sm" onClick={refresh}>
          Retry
        </Button>
      </div>
    );
  else if (rows.length === 0)
    body = (
      <div className="dk-state">
        <Icon name="folder" size={28} />
        <h3>{filtering ? "No loaded files match" : "This folder is empty"}</h3>
        <p>
          {filtering
            ? "The filter only searches folders you have already opened."
            : "Files your agents create will appear here after a refresh."}
        </p>
      </div>
    );
  else
    body = (
      <div
        className="dk-tree"
        role="tree"
        aria-label={`${project.name} files`}
        ref={treeRef}
        onKeyDown={onTreeKey}
        aria-hidden={openFile !== null || undefined}
      >
        {rows.map((row) =>
          row.kind === "note" ? (
            <div key={rowKey(row)} className="dk-tree-note" style={{ paddingLeft: 28 + 14 * row.depth }}>
              {row.note === "loading" && "Loading…"}
              {row.note === "empty" && "Empty folder"}
              {row.note === "more" && "…more not shown"}
              {row.note === "error" && (
                <>
                  {row.message}{" "}
                  <button type="button" className="dk-link" onClick={() => load(row.folder)}>
                    Retry
                  </button>
                </>
              )}
            </div>
          ) : (
            <button
              key={rowKey(row)}
              type="button"
              role="treeitem"
              className="dk-tree-row"
              data-rel={row.entry.rel}
              aria-level={row.depth + 1}
              aria-expanded={row.entry.dir && !filtering ? row.expanded : undefined}
              aria-selected={openFile === row.entry.rel}
              tabIndex={openFile === null && row.entry.rel === focusRel ? 0 : -1}
              style={{ paddingLeft: 10 + 14 * row.depth }}
              onFocus={() => setFocused(row.entry.rel)}
              onClick={() => (row.entry.dir ? toggle(row.entry.rel) : setOpenFile(row.entry.rel))}
            >
              <Icon name={row.entry.dir ? (row.expanded ? "chevronDown" : "chevronRight") : "file"} size={14} />
              <span className="dk-base">{row.entry.name}</span>
              {filtering && row.folder && <span className="dk-faint dk-dir">{row.folder}</span>}
            </button>
          ),
        )}
      </div>
    );

  return (
    <div className="dk-files">
      <div className="dk-files-head">
        <input
          className="dk-input"
          aria-label="Filter loaded files"
          placeholder="Filter loaded files"
          value={filter}
          onChange={(event) => setFilter(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Escape" && filter) {
              event.preventDefault();
              event.stopPropagation();
              setFilter("");
            } else if (event.key === "ArrowDown" && entryRows[0]) {
              event.preventDefault();
              focusRow(entryRows[0].entry.rel);
            }
          }}
        />
        <IconButton icon="refresh" label="Refresh file tree" onClick={refresh} />
      </div>
      {body}
      {openFile && <FileViewer key={openFile} project={project} rel={openFile} reloads={viewerReloads} onClose={closeViewer} />}
    </div>
  );
}
