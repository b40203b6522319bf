// The rules editor's state: which instruction files exist, the one open and its edited text, and
// its save (useRulesSave). Answers for a file no longer open, or after the editor went, are dropped.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from "react";
import type { Project } from "../../state/types";
import { readProjectFile } from "../commands";
import {
  firstRulesFile,
  loadRulesFile,
  rulesFiles,
  rulesTagText,
  rulesTemplate,
  type LoadedRulesFile,
  type RulesFileTag,
} from "../model/rulesFiles";
import { useAlive } from "./useAlive";
import { useRulesSave } from "./useRulesSave";

type Load = { kind: "loading" } | { kind: "error"; message: string } | { kind: "ready"; file: LoadedRulesFile };

export interface RulesEditorProps {
  project: Project;
  onDirtyChange(dirty: boolean): void;
  onOverlay(open: boolean): void;
}

const isSaveKey = (e: KeyboardEvent) => (e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === "s";

export function useRulesEditor({ project, onDirtyChange, onOverlay }: RulesEditorProps) {
  const alive = useAlive();
  const [tags, setTags] = useState<Record<string, RulesFileTag>>({});
  const [selected, setSelected] = useState<string | null>(null);
  const [load, setLoad] = useState<Load>({ kind: "loading" });
  const [text, setText] = useState("");
  const [created, setCreated] = useState(false);
  const [switchTo, setSwitchTo] = useState<string | null>(null);
  const loadSeq = useRef(0);
  const picked = useRef(false);

  const loaded = load.kind === "ready" ? load.file : null;
  const editable = loaded !== null && loaded.blocked === null && (loaded.exists || created);
  const dirty = loaded !== null && loaded.blocked === null && (created || text !== loaded.text);

  const setTag = (rel: string, tag: RulesFileTag) => setTags((t) => ({ ...t, [rel]: tag }));

  const { saving, askOverwrite, save, closeOverwrite } = useRulesSave({
    path: project.path,
    loaded,
    dirty,
    text,
    alive,
    loadSeq,
    onWritten: (file, seq) => {
      setTag(file.rel, { kind: "exists" });
      if (seq !== loadSeq.current) return;
      setLoad({ kind: "ready", file });
      setCreated(false);
    },
    onBlocked: (file) => {
      setLoad({ kind: "ready", file });
      setText("");
      setCreated(false);
    },
  });

  useEffect(() => onDirtyChange(dirty), [dirty, onDirtyChange]);
  useEffect(() => onOverlay(switchTo !== null || askOverwrite), [switchTo, askOverwrite, onOverlay]);
  useEffect(() => () => onDirtyChange(false), [onDirtyChange]);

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
    setTags(Object.fromEntries(rulesFiles.map((f) => [f.rel, { kind: "reading" } as RulesFileTag])));
    Promise.all(
      rulesFiles.map((f) =>
        readProjectFile(project.path, f.rel).then(
          (read): RulesFileTag => ({ kind: read.exists ? "exists" : "missing" }),
          (e): RulesFileTag => ({ kind: "error", message: String(e) }),
        ),
      ),
    ).then((found) => {
      if (!current || !alive.current) return;
      setTags(Object.fromEntries(rulesFiles.map((f, i) => [f.rel, found[i]])));
      if (!picked.current) open(firstRulesFile(found));
    });
    return () => {
      current = false;
    };
  }, [project.path, open, alive]);

  const openPicked = (rel: string) => {
    picked.current = true;
    open(rel);
  };

  const pick = (rel: string) => {
    if (rel === selected && load.kind === "ready") return;
    if (dirty) setSwitchTo(rel);
    else openPicked(rel);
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

  return {
    tags,
    selected,
    load,
    loaded,
    text,
    created,
    saving,
    editable,
    dirty,
    switchTo,
    askOverwrite,
    tagText: (rel: string) => rulesTagText(tags[rel], rel === selected && created),
    pick,
    retry: () => selected && open(selected),
    create: (file: LoadedRulesFile) => {
      setText(rulesTemplate(file.rel, project.name));
      setCreated(true);
    },
    revert: (file: LoadedRulesFile) => {
      setText(file.text);
      setCreated(false);
    },
    edit: setText,
    save,
    onEditorKey,
    confirmSwitch: () => switchTo !== null && openPicked(switchTo),
    cancelSwitch: () => setSwitchTo(null),
    closeOverwrite,
  };
}
