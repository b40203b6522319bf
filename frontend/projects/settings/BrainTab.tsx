// The project's Brain: a standing briefing that new threads start with. "Scan project" drafts it
// from the tree, the README and the package scripts; only Save and Clear change what is stored.
import { useEffect, useState, type KeyboardEvent } from "react";
import { nowIso } from "../../state/ids";
import { formatAgo } from "../../state/format";
import type { Project } from "../../state/types";
import { Button } from "../../ui/Button";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { useToast } from "../../ui/toasts";
import { useThreads } from "../../workflows/threads";
import { readProjectFile, scanProjectBrain, type ProjectFileRead } from "../commands";
import { BRAIN_MAX, composeBrainBriefing, readmeCandidates, type BrainScan } from "../model/brainBriefing";
import { packageScripts } from "../model/proofGate";
import { useAlive } from "./useAlive";

export interface BrainTabProps {
  project: Project;
  onDirtyChange(dirty: boolean): void;
  onOverlay(open: boolean): void;
}

const textOf = (read: ProjectFileRead | null) => (read && read.exists && !read.binary ? read.text : null);
const readOrNull = (root: string, rel: string) => readProjectFile(root, rel).catch(() => null);

export function BrainTab(props: BrainTabProps) {
  return <BrainEditor key={props.project.id} {...props} />;
}

function BrainEditor({ project, onDirtyChange, onOverlay }: BrainTabProps) {
  const toast = useToast();
  const alive = useAlive();
  const {
    prefsFor,
    actions: { setPrefs },
  } = useThreads();
  const prefs = prefsFor(project.id);
  const saved = typeof prefs.brain === "string" ? prefs.brain : "";
  const [text, setText] = useState(saved);
  const [scanning, setScanning] = useState(false);
  const [scan, setScan] = useState<BrainScan | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [replacement, setReplacement] = useState<string | null>(null);
  const [askClear, setAskClear] = useState(false);

  const dirty = text !== saved;
  const over = text.length - BRAIN_MAX;
  useEffect(() => onDirtyChange(dirty), [dirty, onDirtyChange]);
  useEffect(() => () => onDirtyChange(false), [onDirtyChange]);
  useEffect(() => onOverlay(replacement !== null || askClear), [replacement, askClear, onOverlay]);

  const runScan = async () => {
    setError(null);
    setScanning(true);
    try {
      const [found, pkg] = await Promise.all([scanProjectBrain(project.path), readOrNull(project.path, "package.json")]);
      let readme: string | null = null;
      for (const name of readmeCandidates) {
        readme = textOf(await readOrNull(project.path, name));
        if (readme) break;
      }
      if (!alive.current) return;
      setScan(found);
      const draft = composeBrainBriefing(project.name, found, readme, packageScripts(textOf(pkg)));
      if (text.trim() && text !== draft) setReplacement(draft);
      else setText(draft);
    } catch (e) {
      if (alive.current) setError(`Couldn't scan the project: ${String(e)}`);
    } finally {
      if (alive.current) setScanning(false);
    }
  };

  const save = () => {
    if (!dirty || over > 0) return;
    const trimmed = text.trim();
    if (trimmed) {
      setPrefs(project.id, { brain: trimmed, brainAt: nowIso() });
      toast.show("Brain saved — new threads will start with it.", "success");
    } else {
      setPrefs(project.id, { brain: undefined, brainAt: undefined });
      toast.show("Brain cleared.", "success");
    }
    setText(trimmed);
  };

  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === "s") {
      e.preventDefault();
      save();
    }
  };

  return (
    <div className="ps-page ps-fill">
      <p className="ps-help">
        The Brain is a standing briefing about this project — stack, layout, how to run things, what to avoid. It is sent once per thread,
        folded into the first turn, so every new conversation starts oriented.
      </p>
      <div className="ps-row ps-wrap">
        <Button icon="sparkles" disabled={scanning} onClick={() => void runScan()}>
          {scanning ? "Scanning…" : "Scan project"}
        </Button>
        {scan && (
          <div className="ps-row" role="group" aria-label="Scan results">
            <span className="ps-chip">{scan.files.toLocaleString()} files</span>
            <span className="ps-chip">{scan.dirs.toLocaleString()} folders</span>
            {scan.truncated && (
              <span className="ps-chip ps-chip-warn" title="The scan stops early on very large projects; counts are a lower bound.">
                Scan truncated
              </span>
            )}
          </div>
        )}
        <span className="ps-grow" />
        <span className="ps-faint">
          {saved && typeof prefs.brainAt === "string" ? `Saved ${formatAgo(prefs.brainAt)}` : saved ? "Saved" : "Not set"}
        </span>
        {dirty && <span className="ps-chip ps-chip-warn">Unsaved</span>}
      </div>
      {error && (
        <div className="ps-error" role="alert">
          {error}{" "}
          <Button size="sm" onClick={() => void runScan()}>
            Retry
          </Button>
        </div>
      )}
      <textarea
        className="ps-textarea ps-mono ps-grow"
        aria-label="Project Brain"
        aria-invalid={over > 0}
        spellCheck={false}
        placeholder={
          "Nothing here yet.\n\nPress “Scan project” for a first draft, or write your own: what this project is, how to run and test it, the conventions that matter, and what an agent must never touch."
        }
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={onKey}
      />
      <div className="ps-row">
        <span className={over > 0 ? "ps-error ps-grow" : "ps-faint ps-grow"}>
          {text.length.toLocaleString()} / {BRAIN_MAX.toLocaleString()}
          {over > 0 && ` — ${over.toLocaleString()} over; trim it to save`}
        </span>
        <Button icon="undo" size="sm" disabled={!dirty} onClick={() => setText(saved)}>
          Revert
        </Button>
        <Button size="sm" disabled={!text && !saved} onClick={() => setAskClear(true)}>
          Clear
        </Button>
        <Button variant="primary" size="sm" disabled={!dirty || over > 0} onClick={save}>
          Save
        </Button>
      </div>
      <ConfirmDialog
        open={replacement !== null}
        title="Replace the current Brain?"
        body="The scan produced a new draft. Replacing swaps out what's in the editor now — nothing is saved until you press Save."
        confirmText="Replace"
        cancelText="Keep mine"
        onConfirm={() => replacement !== null && setText(replacement)}
        onClose={() => setReplacement(null)}
      />
      <ConfirmDialog
        open={askClear}
        title="Clear the Brain?"
        body="New threads in this project will start without a briefing. Threads already running are unaffected."
        confirmText="Clear"
        danger
        onConfirm={() => {
          setPrefs(project.id, { brain: undefined, brainAt: undefined });
          setText("");
        }}
        onClose={() => setAskClear(false)}
      />
    </div>
  );
}
