// The Files tab's viewer: one file's text with line numbers, or why it is not shown.
import { useEffect, useRef, useState } from "react";
import type { Project } from "../../state/types";
import { Button, IconButton } from "../../ui/Button";
import { useToast } from "../../ui/toasts";
import { openInVsCode, revealInFileManager } from "../../shell/commands";
import { readProjectFile, type ProjectFileRead } from "../commands";
import { formatFileSize, joinProjectPath } from "../model/dock";
import { viewerLines } from "../model/fileTree";
import { splitChangePath } from "../model/changes";

type ViewerState = { kind: "loading" } | { kind: "ready"; read: ProjectFileRead } | { kind: "error"; message: string };

interface Props {
  project: Project;
  rel: string;
  reloads: number;
  onClose(): void;
}

export function FileViewer({ project, rel, reloads, onClose }: Props) {
  const toast = useToast();
  const [state, setState] = useState<ViewerState>({ kind: "loading" });
  const [ownReloads, setOwnReloads] = useState(0);
  const ref = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let current = true;
    // A reload keeps the previous text on screen until the new answer arrives.
    setState((previous) => (previous.kind === "ready" ? previous : { kind: "loading" }));
    readProjectFile(project.path, rel).then(
      (read) => current && setState({ kind: "ready", read }),
      (error: unknown) => current && setState({ kind: "error", message: String(error) }),
    );
    return () => {
      current = false;
    };
  }, [project.path, rel, reloads, ownReloads]);

  useEffect(() => ref.current?.focus(), []);

  const absolute = joinProjectPath(project.path, rel);
  const fail = (error: unknown) => toast.show(String(error), "error");
  const { base, dir } = splitChangePath(rel);

  return (
    <div
      className="dk-viewer"
      ref={ref}
      tabIndex={-1}
      onKeyDown={(event) => {
        if (event.key === "Escape") {
          event.preventDefault();
          event.stopPropagation();
          onClose();
        }
      }}
    >
      <div className="dk-viewer-head">
        <IconButton icon="chevronLeft" label="Back to files" onClick={onClose} />
        <strong className="dk-base">{base}</strong>
        {dir && <span className="dk-faint dk-dir">{dir}</span>}
        {state.kind === "ready" && <span className="dk-faint">{formatFileSize(state.read.size)}</span>}
        <span className="dk-spacer" />
        <IconButton icon="code" label="Open in VS Code" onClick={() => openInVsCode(absolute).catch(fail)} />
        <IconButton icon="folder" label="Reveal" onClick={() => revealInFileManager(absolute).catch(fail)} />
        <IconButton icon="refresh" label="Reload file" onClick={() => setOwnReloads((n) => n + 1)} />
      </div>
      <ViewerBody state={state} onRetry={() => setOwnReloads((n) => n + 1)} />
    </div>
  );
}

function ViewerBody({ state, onRetry }: { state: ViewerState; onRetry(): void }) {
  if (state.kind === "loading") return <p className="dk-note">Reading file…</p>;
  if (state.kind === "error")
    return (
      <div className="dk-state">
        <p>{state.message}</p>
        <Button size="sm" onClick={onRetry}>
          Retry
        </Button>
      </div>
    );
  const { read } = state;
  if (!read.exists) return <p className="dk-note">This file no longer exists.</p>;
  if (read.binary) return <p className="dk-note">Binary file — not shown.</p>;
  if (read.text === "") return <p className="dk-note">Empty file.</p>;
  const { lines, total } = viewerLines(read.text);
  return (
    <>
      {read.truncated && <p className="dk-note">Showing the first 512 KB.</p>}
      <div className="dk-code" tabIndex={0} aria-label="File contents">
        {lines.map((line, i) => (
          <div key={i} className="dk-code-line">
            <span className="dk-gutter">{i + 1}</span>
            <span>{line || " "}</span>
          </div>
        ))}
      </div>
      {total > lines.length && (
        <p className="dk-note">
          Showing the first {lines.length.toLocaleString()} of {total.toLocaleString()} lines.
        </p>
      )}
    </>
  );
}
