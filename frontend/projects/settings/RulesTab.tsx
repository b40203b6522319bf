// The agent instruction files (CLAUDE.md and its siblings) edited as plain text. Nothing is
// written until Save, and Save re-reads the file first so a change an agent or an editor made
// on disk meanwhile is never overwritten without asking.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from "react";
import type { Project } from "../../state/types";
import { Button } from "../../ui/Button";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { useToast } from "../../ui/toasts";
import { readProjectFile, writeProjectFile } from "../commands";
import { loadRulesFile, rulesBlockedReason, rulesFiles, rulesTemplate, rulesTextToWrite, type LoadedRulesFile } from "../model/rulesFiles";
import { useAlive } from "./useAlive";

type FileTag = { kind: "reading" } | { kind: "error"; message: string } | { kind: "exists" } | { kind: "missing" };
type Load = { kind: "loading" } | { kind: "error"; message: string } | { kind: "ready"; file: LoadedRulesFile };

export interface RulesTabProps {
  project: Project;
  onDirtyChange(dirty: boolean): void;
  onOverlay(open: boolean): void;
}

const isSaveKey = (e: KeyboardEvent) => (e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === "s";

export function RulesTab(props: RulesTabProps) {
  return <RulesEditor key={props.project.id} {...props} />;
}

function RulesEditor({ project, onDirtyChange, onOverlay }: RulesTabProps) {
  const toast = useToast();
  const alive = useAlive();
  const [tags, setTags] = useState<Record<string, FileTag>>({});
  const [selected, setSelected] = useState<string | null>(null);
  const [load, setLoad] = useState<Load>({ kind: "loading" });
  const [text, setText] = useState("");
  const [created, setCreated] = useState(false);
  const [saving, setSaving] = useState(false);
  const [switchTo, setSwitchTo] = useState<string | null>(null);
  const [askOverwrite, setAskOverwrite] = useState(false);
  const loadSeq = useRef(0);
  const picked = useRef(false);

  const loaded = load.kind === "ready" ? load.file : null;
  const editable = loaded !== null && loaded.blocked === null && (loaded.exists || created);
  const dirty = loaded !== null && loaded.blocked === null && (created || text !== loaded.text);

  useEffect(() => onDirtyChange(dirty), [dirty, onDirtyChange]);
  useEffect(() => onOverlay(switchTo !== null || askOverwrite), [switchTo, askOverwrite, onOverlay]);
  useEffect(() => () => onDirtyChange(false), [onDirtyChange]);

  const setTag = (rel: string, tag: FileTag) => setTags((t) => ({ ...t, [rel]: tag }));

  const open = useCallback(
    (rel: string) => {
      const seq = ++loadSeq.current;
      setSelected(rel);
      setLoad({ kind: "loading" });
      setText("");
      setCreated(false);
      readProjectFile(project.path, rel).then(
        (read) => {
          if (!alive.current || seq !== loadSeq.current) return;
          const file = loadRulesFile(rel, read);
          setTag(rel, { kind: file.exists ? "exists" : "missing" });
          setLoad({ kind: "ready", file });
          setText(file.text);
        },
        (e) => {
          if (!alive.current || seq !== loadSeq.current) return;
          setLoad({ kind: "error", message: `Couldn't read ${rel}: ${String(e)}` });
        },
      );
    },
    [project.path, alive],
  );

  useEffect(() => {
    let current = true;
    setTags(Object.fromEntries(rulesFiles.map((f) => [f.rel, { kind: "reading" } as FileTag])));
    Promise.all(
      rulesFiles.map((f) =>
        readProjectFile(project.path, f.rel).then(
          (read): FileTag => ({ kind: read.exists ? "exists" : "missing" }),
          (e): FileTag => ({ kind: "error", message: String(e) }),
        ),
      ),
    ).then((found) => {
      if (!current || !alive.current) return;
      setTags(Object.fromEntries(rulesFiles.map((f, i) => [f.rel, found[i]])));
      if (picked.current) return;
      const first = rulesFiles.find((_, i) => found[i].kind === "exists");
      open(first?.rel ?? rulesFiles[0].rel);
    });
    return () => {
      current = false;
    };
  }, [project.path, open, alive]);

  const pick = (rel: string) => {
    if (rel === selected && load.kind === "ready") return;
    if (dirty) {
      setSwitchTo(rel);
      return;
    }
    picked.current = true;
    open(rel);
  };

  const write = async (file: LoadedRulesFile, seq: number) => {
    const contents = rulesTextToWrite(file, text);
    const edited = text;
    try {
      await writeProjectFile(project.path, file.rel, contents);
    } catch (e) {
      if (alive.current) toast.show(`Couldn't save ${file.rel}: ${String(e)}`, "error");
      return;
    }
    if (!alive.current) return;
    toast.show(`Saved ${file.rel}`, "success");
    setTag(file.rel, { kind: "exists" });
    if (seq !== loadSeq.current) return;
    setLoad({ kind: "ready", file: { ...file, exists: true, raw: contents, text: edited } });
    setCreated(false);
  };

  const save = async (overwrite = false) => {
    if (!loaded || !dirty || saving) return;
    const seq = loadSeq.current;
    setSaving(true);
    try {
      if (!overwrite) {
        let now;
        try {
          now = await readProjectFile(project.path, loaded.rel);
        } catch (e) {
          if (alive.current) toast.show(`Couldn't save ${loaded.rel}: ${String(e)}`, "error");
          return;
        }
        if (!alive.current || seq !== loadSeq.current) return;
        const blocked = now.exists ? rulesBlockedReason(now) : null;
        if (blocked) {
          toast.show(`${loaded.rel} changed on disk and can no longer be saved from here.`, "error");
          setLoad({ kind: "ready", file: { ...loaded, exists: true, raw: "", text: "", blocked } });
          setText("");
          setCreated(false);
          return;
        }
        if (now.exists !== loaded.exists || (now.exists && now.text !== loaded.raw)) {
          setAskOverwrite(true);
          return;
        }
      }
      await write(loaded, seq);
    } finally {
      if (alive.current) setSaving(false);
    }
  };

  const onEditorKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (isSaveKey(e)) {
      e.preventDefault();
      void save();
    } else if (e.key === "Tab" && !e.shiftKey && !e.ctrlKey && !e.altKey && !e.metaKey) {
      e.preventDefault();
      const el = e.currentTarget;
      el.setRangeText("  ", el.selectionStart, el.selectionEnd, "end");
      setText(el.value);
    }
  };

  const tagText = (rel: string): string | null => {
    const tag = tags[rel];
    if (rel === selected && created) return "new";
    if (!tag || tag.kind === "reading") return "…";
    if (tag.kind === "error") return "error";
    return tag.kind === "exists" ? null : "missing";
  };

  return (
    <div className="ps-page ps-fill">
      <p className="ps-help">
        Standing instructions the agent CLIs read from this folder at the start of every session. Keep them short and specific —
        conventions, how to run the checks, what not to touch.
      </p>
      <div className="ps-split">
        <ul className="ps-files" aria-label="Instruction files">
          {rulesFiles.map((f) => {
            const tag = tagText(f.rel);
            const t = tags[f.rel];
            return (
              <li key={f.rel}>
                <button
                  type="button"
                  className={f.rel === selected ? "ps-file is-active" : "ps-file"}
                  aria-current={f.rel === selected}
                  onClick={() => pick(f.rel)}
                >
                  <span className="ps-mono">{f.rel}</span>
                  {f.rel === selected && dirty && <span className="ps-dot" role="img" aria-label="Unsaved changes" />}
                  {tag && (
                    <span className="ps-tag" title={t?.kind === "error" ? t.message : undefined}>
                      {tag}
                    </span>
                  )}
                  <span className="ps-faint ps-small">· read by {f.readBy}</span>
                </button>
              </li>
            );
          })}
        </ul>
        <div className="ps-editor-pane">
          {load.kind === "loading" && <div className="ps-shimmer ps-block" role="status" aria-label="Loading file" />}
          {load.kind === "error" && (
            <div className="ps-error" role="alert">
              {load.message}{" "}
              <Button size="sm" onClick={() => selected && open(selected)}>
                Retry
              </Button>
            </div>
          )}
          {loaded?.blocked && (
            <p className="ps-warn" role="alert">
              {loaded.blocked}
            </p>
          )}
          {loaded && !loaded.blocked && !loaded.exists && !created && (
            <div className="ps-empty">
              <p>{loaded.rel} doesn't exist in this project yet.</p>
              <Button
                variant="primary"
                icon="plus"
                onClick={() => {
                  setText(rulesTemplate(loaded.rel, project.name));
                  setCreated(true);
                }}
              >
                Create {loaded.rel}
              </Button>
            </div>
          )}
          {loaded && editable && (
            <>
              <div className="ps-row">
                <span className="ps-mono ps-grow">{loaded.rel}</span>
                {dirty && <span className="ps-chip ps-chip-warn">Unsaved</span>}
                <Button
                  icon="undo"
                  size="sm"
                  disabled={!dirty || saving}
                  onClick={() => {
                    setText(loaded.text);
                    setCreated(false);
                  }}
                >
                  Revert
                </Button>
                <Button variant="primary" size="sm" disabled={!dirty || saving} onClick={() => void save()}>
                  {saving ? "Saving…" : "Save"}
                </Button>
              </div>
              <textarea
                className="ps-textarea ps-mono"
                aria-label={`Contents of ${loaded.rel}`}
                spellCheck={false}
                value={text}
                onChange={(e) => setText(e.target.value)}
                onKeyDown={onEditorKey}
              />
              <p className="ps-faint ps-small">
                Tab inserts two spaces · Shift+Tab leaves the editor · Ctrl+S saves{created && " · nothing is written until you save"}
              </p>
            </>
          )}
        </div>
      </div>
      <ConfirmDialog
        open={switchTo !== null}
        title="Discard unsaved changes?"
        body={`Your edits to ${selected ?? ""} haven't been saved. Switching files will lose them.`}
        confirmText="Discard"
        cancelText="Keep editing"
        danger
        onConfirm={() => {
          if (switchTo === null) return;
          picked.current = true;
          open(switchTo);
        }}
        onClose={() => setSwitchTo(null)}
      />
      <ConfirmDialog
        open={askOverwrite}
        title="The file changed on disk"
        body={`${loaded?.rel ?? ""} was modified outside Halvex after you opened it — an agent or your editor may have written to it. Overwrite it with your version?`}
        confirmText="Overwrite"
        danger
        onConfirm={() => void save(true)}
        onClose={() => setAskOverwrite(false)}
      />
    </div>
  );
}
