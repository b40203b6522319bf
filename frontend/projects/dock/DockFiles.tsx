// The Files tab: a lazily loaded tree of the project folder and a read-only viewer of one file.
import type { Project } from "../../state/types";
import { Button, IconButton } from "../../ui/Button";
import { Icon } from "../../ui/Icon";
import type { TreeRow } from "../model/fileTree";
import { FileViewer } from "./FileViewer";
import { useDockFiles } from "./useDockFiles";

const rowKey = (row: TreeRow) => (row.kind === "entry" ? row.entry.rel : `note:${row.folder}`);

export function DockFiles({ project, active }: { project: Project; active: boolean }) {
  const tab = useDockFiles(project.path, active);
  const { top, rows, filter, filtering, focusRel, openFile } = tab;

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
        <Button size="sm" onClick={tab.refresh}>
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
        ref={tab.treeRef}
        onKeyDown={tab.onTreeKey}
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
                  <button type="button" className="dk-link" onClick={() => tab.load(row.folder)}>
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
              onFocus={() => tab.setFocused(row.entry.rel)}
              onClick={() => (row.entry.dir ? tab.toggle(row.entry.rel) : tab.setOpenFile(row.entry.rel))}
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
          onChange={(event) => tab.setFilter(event.target.value)}
          onKeyDown={tab.onFilterKey}
        />
        <IconButton icon="refresh" label="Refresh file tree" onClick={tab.refresh} />
      </div>
      {body}
      {openFile && <FileViewer key={openFile} project={project} rel={openFile} reloads={tab.viewerReloads} onClose={tab.closeViewer} />}
    </div>
  );
}
