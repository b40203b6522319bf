// The prompt library's state: the filter, the one working copy and the requests that would replace
// it (which wait for a discard confirmation while it has unsaved edits), saving, deleting and
// typing the body into the active pane.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useThreads } from "../../workflows/threads";
import { useActiveProject, useAppSelector } from "../../ui/app-store";
import { useToast } from "../../ui/toasts";
import {
  PROMPT_BODY_MAX,
  copyOf,
  duplicateOf,
  emptyWorkingCopy,
  isDirty,
  remainingStarters,
  sortedPrompts,
  visiblePrompts,
  type WorkingCopy,
} from "./library";
import { usePromptDelivery } from "./usePromptDelivery";

/** What replaces the working copy; it waits for the discard confirmation when edits would be lost. */
export type LibraryRequest = { kind: "select"; id: string } | { kind: "new" } | { kind: "duplicate" } | { kind: "close" };

/** The text the body field starts from; a new edition makes a new field (see PromptBodyField). */
export interface BodySeed {
  edition: number;
  body: string;
}

export function usePromptLibrary(open: boolean, onClose: () => void) {
  const { state: threads, actions } = useThreads();
  const toast = useToast();
  const delivery = usePromptDelivery();
  const prompts = threads.prompts;
  const projects = useAppSelector((s) => s.projects);
  const activeProject = useActiveProject();

  const [filter, setFilter] = useState("");
  const [working, setWorkingState] = useState<WorkingCopy | null>(null);
  // The body field keeps its own text while the user types; a new seed hands it the text of a
  // working copy that came from elsewhere.
  const [seed, setSeed] = useState<BodySeed>({ edition: 0, body: "" });
  const setWorking = useCallback((next: WorkingCopy | null) => {
    setWorkingState(next);
    setSeed((s) => ({ edition: s.edition + 1, body: next?.body ?? "" }));
  }, []);
  const [pending, setPending] = useState<LibraryRequest | null>(null);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const [focusTitle, setFocusTitle] = useState(0);
  const titleRef = useRef<HTMLInputElement>(null);
  const promptsRef = useRef(prompts);
  promptsRef.current = prompts;

  // Each opening starts afresh on the newest prompt. Before the first paint: the library loads on
  // first use, and a click that came before a later effect would be undone by it (a new prompt
  // replaced by the newest one).
  useLayoutEffect(() => {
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

  const run = (request: LibraryRequest) => {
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
  const request = (r: LibraryRequest) => {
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
  const confirmPending = () => {
    const r = pending;
    setPending(null);
    if (r) run(r);
  };

  /** After a removal: the first other prompt of the list, or nothing. */
  const selectFirstOther = (removedId: string | null) => {
    const next = sortedPrompts(promptsRef.current).find((p) => p.id !== removedId);
    setWorking(next ? copyOf(next) : null);
  };
  const deleteWorking = () => {
    const id = working?.id ?? null;
    if (id !== null) actions.deletePrompt(id);
    selectFirstOther(id);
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

  return {
    prompts,
    projects,
    activeProject,
    list,
    filter,
    setFilter,
    working,
    seed,
    dirty,
    stored: working?.id ? prompts.find((p) => p.id === working.id) : undefined,
    overLimit: (working?.body.length ?? 0) > PROMPT_BODY_MAX,
    starters: remainingStarters(prompts),
    titleRef,
    pending,
    setPending,
    confirmDelete,
    setConfirmDelete,
    request,
    select,
    requestClose,
    confirmPending,
    selectFirstOther,
    deleteWorking,
    save,
    insert,
    edit,
    editBody,
    canInsert: delivery.canInsert,
    copy: (text: string) => void delivery.copy(text),
    addStarter: (title: string, body: string) => actions.savePrompt({ title, body, projectId: null }),
  };
}

export type PromptLibraryState = ReturnType<typeof usePromptLibrary>;
