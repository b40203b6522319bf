// The files a thread's agent touched, newest first, and a manual run of the project's check.
import { useState } from "react";
import { Button } from "../../ui/Button";
import type { Thread } from "../model/thread";

export interface ChangesPanelProps {
  thread: Thread;
  checkCommand: string;
  onRunProof(): Promise<void>;
}

function splitPath(path: string): { name: string; folder: string } {
  const clean = path.replace(/\/+$/, "");
  const cut = clean.lastIndexOf("/");
  return cut < 0 ? { name: clean, folder: "" } : { name: clean.slice(cut + 1), folder: clean.slice(0, cut) };
}

/** A path the agent reported, relative to the project when it lies inside it. */
export function projectRelative(path: string, root: string): string {
  const base = root.replace(/\/+$/, "");
  return base && path.startsWith(`${base}/`) ? path.slice(base.length + 1) : path;
}

export function ChangesPanel({ thread, checkCommand, onRunProof, root }: ChangesPanelProps & { root: string }) {
  const [proving, setProving] = useState(false);
  const files = [...(thread.filesTouched ?? [])].reverse();
  const working = thread.status === "running";
  const noCheck = checkCommand.trim() === "";
  const title = noCheck
    ? "Set a check command in Project settings to run a proof"
    : working
      ? "Wait for the agent to finish before running the proof"
      : undefined;

  const run = async () => {
    setProving(true);
    try {
      await onRunProof();
    } finally {
      setProving(false);
    }
  };

  return (
    <aside className="changes-panel" aria-label="Changes">
      <div className="changes-panel-head">
        <span className="changes-panel-title">Files touched</span>
        <span className="changes-panel-count">{files.length}</span>
      </div>
      <ul className="changes-panel-files">
        {files.map((f) => {
          const { name, folder } = splitPath(projectRelative(f, root));
          return (
            <li key={f} className="changes-panel-file" title={f}>
              <span className="changes-file-name">{name}</span>
              {folder && <span className="changes-file-folder">{folder}</span>}
            </li>
          );
        })}
      </ul>
      <div className="changes-panel-proof">
        <Button size="sm" disabled={noCheck || working || proving} title={title} onClick={() => void run()}>
          {proving ? "Running proof…" : "Run proof"}
        </Button>
        {noCheck && <div className="changes-panel-note">No check command set for this project.</div>}
      </div>
    </aside>
  );
}
