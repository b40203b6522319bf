// The prompt library: the saved prompts on the left, one working copy in the editor on the right.
// Edits stay in the working copy until saved; anything that would replace unsaved edits asks first.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { SavedPrompt } from "../../workflows/model/threadsState";
import { useThreads } from "../../workflows/threads";
import type { Project } from "../../state";
import { Button } from "../../ui/Button";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { Icon } from "../../ui/Icon";
import { LimitNote } from "../../ui/LimitNote";
import { Modal } from "../../ui/Modal";
import { useActiveProject, useAppSelector } from "../../ui/app-store";
import { useToast } from "../../ui/toasts";
import {
  PROMPT_BODY_MAX,
  PROMPT_TITLE_MAX,
  copyOf,
  duplicateOf,
  emptyWorkingCopy,
  isDirty,
  remainingStarters,
  scopeChoices,
  scopeLabel,
  sortedPrompts,
  visiblePrompts,
  type WorkingCopy,
} from "./library";
import { usePromptDelivery } from "./usePromptDelivery";
import "./prompts.css";

/** What replaces the working copy; it waits for the discard confirmation when edits would be lost. */
type Request = { kind: "select"; id: string } | { kind: "new" } | { kind: "duplicate" } | { kind: "close" };

export interface PromptLibraryProps {
  open: boolean;
  onClose(): void;
}

export function PromptLibrary({ open, onClose }: PromptLibraryProps) {
  const { state: threads, actions } = useThreads();
  const toast = useToast();
  const delivery = usePromptDelivery();
  const prompts = threads.prompts;
  const projects = useAppSelector((s) => s.projects);
  const activeProject = useActiveProject();

  const [filter, setFilter] = useState("");
  const [working, setWorkingState] = useState<WorkingCopy | null>(null);
  // The body field keeps its own text while the user types (see PromptBodyField); a new seed
  // hands it the text of a working copy that came from elsewhere.
  const [seed, setSeed] = useState<BodySeed>({ edition: 0, body: "" });
  const setWorking = useCallback((next: WorkingCopy | null) => {
    setWorkingState(next);
    setSeed((s) => ({ edition: s.edition + 1, body: next?.body ?? "" }));
  }, []);
  const [pending, setPending] = useState<Request | null>(null);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const [focusTitle, setFocusTitle] = useState(0);
  const titleRef = useRef<HTMLInputElement>(null);
  const promptsRef = useRef(prompts);
  promptsRef.current = prompts;

  // Each opening starts afresh on the newest prompt.
  useEffect(() => {
    if (!open) return;
    const newest = sortedPrompts(promptsRef.current)[0];
    setFilter("");
    setPending(null);
    setConfirmDelete(false);
    setWorking(newest ? copyOf(newest) : null);
  }, [open, setWorking]);

  // A saved prompt removed elsewhere keeps its text here, as an unsaved copy.
  useEffect(() => {
    setWorkingState((w) => (w && w.id !== null && !prompts.some((p) => p.id === w.id) ? { ...w, id: null } : w));
  }, [prompts]);

  useEffect(() => {
    if (focusTitle === 0) return;
    titleRef.current?.focus();
    titleRef.current?.select();
  }, [focusTitle]);

  const dirty = isDirty(working, prompts);
  const list = useMemo(() => visiblePrompts(prompts, filter, projects), [prompts, filter, projects]);

  const run = (request: Request) => {
    if (request.kind === "close") {
      onClose();
    } else if (request.kind === "select") {
      const prompt = promptsRef.current.find((p) => p.id === request.id);
      setWorking(prompt ? copyOf(prompt) : null);
    } else if (request.kind === "new") {
      setWorking(emptyWorkingCopy());
      setFocusTitle((n) => n + 1);
    } else if (working && working.id !== null) {
      setWorking(duplicateOf(working, promptsRef.current));
      setFocusTitle((n) => n + 1);
    }
  };
  const request = (r: Request) => {
    if (r.kind === "select" && working?.id === r.id) return;
    if (dirty) setPending(r);
    else run(r);
  };
  const requestRef = useRef(request);
  requestRef.current = request;
  const select = useCallback((id: string) => requestRef.current({ kind: "select", id }), []);
  const requestClose = () => {
    if (pending || confirmDelete) return;
    request({ kind: "close" });
  };

  /** After a removal: the first other prompt of the list, or nothing. */
  const selectFirstOther = (removedId: string | null) => {
    const next = sortedPrompts(promptsRef.current).find((p) => p.id !== removedId);
    setWorking(next ? copyOf(next) : null);
  };

  const save = () => {
    if (!working) return;
    if (working.title.trim() === "" && working.body.trim() === "") {
      toast.show("Give the prompt a title or some text first.", "error");
      return;
    }
    const saved = actions.savePrompt({
      ...(working.id !== null ? { id: working.id } : {}),
      title: working.title,
      body: working.body,
      projectId: working.projectId,
    });
    setWorkingState(copyOf(saved));
    toast.show("Prompt saved", "success");
  };

  const insert = async () => {
    if (!working) return;
    const wasDirty = dirty;
    if (!(await delivery.insert(working.body))) return;
    if (wasDirty) toast.show("Inserted into the terminal", "success");
    else onClose();
  };

  const edit = (patch: Partial<WorkingCopy>) => setWorkingState((w) => (w ? { ...w, ...patch } : w));
  const editBody = useCallback((body: string) => setWorkingState((w) => (w ? { ...w, body } : w)), []);
  const stored = working?.id ? prompts.find((p) => p.id === working.id) : undefined;
  const overLimit = (working?.body.length ?? 0) > PROMPT_BODY_MAX;
  const limitText = PROMPT_BODY_MAX.toLocaleString();
  const starters = remainingStarters(prompts);

  return (
    <>
      <Modal
        open={open}
        size="lg"
        title="Prompt library"
        onClose={requestClose}
        headerAction={
          <Button size="sm" icon="plus" onClick={() => request({ kind: "new" })}>
            New prompt
          </Button>
        }
      >
        <div className="pl-body">
          <section className="pl-list-pane" aria-label="Saved prompts">
            <label className="pl-filter">
              <input
                className="text-input"
                value={filter}
                placeholder="Filter prompts"
                aria-label="Filter prompts"
                spellCheck={false}
                onChange={(e) => setFilter(e.target.value)}
              />
            </label>
            <PromptRows
              list={list}
              projects={projects}
              selectedId={working?.id ?? null}
              unsavedTitle={working && working.id === null ? working.title.trim() || "New prompt" : null}
              onSelect={select}
            />
            {prompts.length > 0 && list.length === 0 && <p className="pl-note">No prompts match "{filter.trim()}".</p>}
            {prompts.length === 0 && !working && <p className="pl-note">Nothing saved yet.</p>}
          </section>
          <section className="pl-editor-pane" aria-label="Prompt editor">
            {working ? (
              <div className="pl-editor">
                <label className="field">
                  <span className="field-label">Title</span>
                  <input
                    ref={titleRef}
                    className="text-input"
                    value={working.title}
                    maxLength={PROMPT_TITLE_MAX}
                    placeholder="Untitled prompt"
                    spellCheck={false}
                    onChange={(e) => edit({ title: e.target.value.slice(0, PROMPT_TITLE_MAX) })}
                  />
                  <LimitNote value={working.title} max={PROMPT_TITLE_MAX} />
                </label>
                <label className="field pl-body-field">
                  <span className="field-label pl-body-label">
                    Prompt
                    <span className={overLimit ? "pl-counter is-over" : "pl-counter"}>
                      {working.body.length.toLocaleString()} / {limitText}
                    </span>
                  </span>
                  <PromptBodyField key={seed.edition} initial={seed.body} onChange={editBody} />
                </label>
                {overLimit && (
                  <p className="pl-alert" role="alert">
                    Over the {limitText}-character limit — shorten it to save.
                  </p>
                )}
                <label className="field">
                  <span className="field-label">Available in</span>
                  <select
                    className="text-input"
                    value={working.projectId ?? ""}
                    onChange={(e) => edit({ projectId: e.target.value === "" ? null : e.target.value })}
                  >
                    {scopeChoices(working, activeProject, projects).map((c) => (
                      <option key={c.value} value={c.value}>
                        {c.label}
                      </option>
                    ))}
                  </select>
                </label>
                <div className="pl-actions">
                  <div className="pl-body-label">
                    <Button
                      size="sm"
                      icon="terminal"
                      disabled={!delivery.canInsert || working.body.trim() === ""}
                      title={delivery.canInsert ? "Type it into the active terminal (no Enter)" : "Open a terminal in Code mode to insert"}
                      onClick={() => void insert()}
                    >
                      Insert into terminal
                    </Button>
                    <Button size="sm" icon="copy" disabled={working.body === ""} onClick={() => void delivery.copy(working.body)}>
                      Copy
                    </Button>
                  </div>
                  <div className="pl-body-label">
                    <Button size="sm" disabled={working.id === null} onClick={() => request({ kind: "duplicate" })}>
                      Duplicate
                    </Button>
                    <Button size="sm" icon="trash" onClick={() => (working.id === null ? selectFirstOther(null) : setConfirmDelete(true))}>
                      {working.id === null ? "Discard" : "Delete"}
                    </Button>
                    <Button size="sm" variant="primary" disabled={!dirty || overLimit} onClick={save}>
                      {working.id === null ? "Save prompt" : "Save"}
                    </Button>
                  </div>
                </div>
              </div>
            ) : (
              <div className="pl-empty">
                <Icon name="sparkles" size={28} />
                <h3>{prompts.length === 0 ? "Save the prompts you keep retyping" : "Select a prompt"}</h3>
                <p>Saved prompts are one keystroke away in the command palette, and can be typed straight into the active terminal.</p>
                <Button size="sm" icon="plus" onClick={() => request({ kind: "new" })}>
                  New prompt
                </Button>
                {starters.length > 0 && (
                  <div className="pl-starters">
                    <span className="field-label">Start with one of these</span>
                    {starters.map((s) => (
                      <button
                        key={s.title}
                        type="button"
                        className="pl-starter"
                        onClick={() => actions.savePrompt({ title: s.title, body: s.body, projectId: null })}
                      >
                        <span className="pl-starter-title">{s.title}</span>
                        <span className="pl-starter-body">{s.body}</span>
                        <span className="pl-starter-add">
                          <Icon name="plus" size={12} /> Add
                        </span>
                      </button>
                    ))}
                  </div>
                )}
              </div>
            )}
          </section>
        </div>
      </Modal>
      <ConfirmDialog
        open={pending !== null}
        title="Discard unsaved changes?"
        body="This prompt has edits that have not been saved. Leaving now loses them."
        cancelText="Keep editing"
        confirmText="Discard changes"
        danger
        onConfirm={() => {
          const r = pending;
          setPending(null);
          if (r) run(r);
        }}
        onClose={() => setPending(null)}
      />
      <ConfirmDialog
        open={confirmDelete}
        title="Delete this prompt?"
        body={`"${stored?.title || working?.title || "This prompt"}" will be removed from the library and the command palette.`}
        confirmText="Delete"
        danger
        onConfirm={() => {
          const id = working?.id ?? null;
          if (id !== null) actions.deletePrompt(id);
          selectFirstOther(id);
        }}
        onClose={() => setConfirmDelete(false)}
      />
    </>
  );
}

interface BodySeed {
  edition: number;
  body: string;
}

/**
 * The body's text area holds its own text: React writes a text area's value or default text back
 * into the element after every key, which makes a long body crawl. So the text goes in once, when
 * the field is made, and its props stay the same while the user types: typing renders neither the
 * field nor the list beside it again.
 */
const PromptBodyField = memo(function PromptBodyField({ initial, onChange }: { initial: string; onChange(body: string): void }) {
  const ref = useRef<HTMLTextAreaElement>(null);
  // Only the text of the copy the field was made for; a new copy makes a new field.
  const madeWith = useRef(initial);
  useLayoutEffect(() => {
    if (ref.current) ref.current.value = madeWith.current;
  }, []);
  return (
    <textarea
      ref={ref}
      className="pl-textarea"
      placeholder="What should the agent do?"
      spellCheck={false}
      onChange={(e) => onChange(e.target.value)}
    />
  );
});

interface PromptRowsProps {
  list: readonly SavedPrompt[];
  projects: readonly Project[];
  selectedId: string | null;
  /** The unsaved working copy's title, shown first as the selected row; null when there is none. */
  unsavedTitle: string | null;
  onSelect(id: string): void;
}

const PromptRows = memo(function PromptRows({ list, projects, selectedId, unsavedTitle, onSelect }: PromptRowsProps) {
  return (
    <ul className="pl-list" aria-label="Prompts">
      {unsavedTitle !== null && (
        <li>
          <button type="button" className="pl-row is-selected" aria-current="true">
            <span className="pl-row-title" title={unsavedTitle}>
              {unsavedTitle}
            </span>
            <span className="pl-chip pl-chip-unsaved">Unsaved</span>
          </button>
        </li>
      )}
      {list.map((p) => (
        <li key={p.id}>
          <button
            type="button"
            className={selectedId === p.id ? "pl-row is-selected" : "pl-row"}
            aria-current={selectedId === p.id ? "true" : undefined}
            onClick={() => onSelect(p.id)}
          >
            <span className="pl-row-title" title={p.title}>
              {p.title}
            </span>
            <span className={p.projectId === null ? "pl-chip" : "pl-chip pl-chip-project"}>{scopeLabel(p.projectId, projects)}</span>
          </button>
        </li>
      ))}
    </ul>
  );
});
