import { useEffect, useRef, useState, type KeyboardEvent, type RefObject } from "react";

export interface InlineRename<E extends HTMLInputElement | HTMLTextAreaElement> {
  editing: boolean;
  draft: string;
  setDraft: (value: string) => void;
  fieldRef: RefObject<E>;
  startRename: () => void;
  /** Saves a changed, non-blank name; safe to call from both Enter and the blur that follows. */
  commit: () => void;
  cancel: () => void;
  /** The field's keys: Enter saves, Escape cancels, and no key reaches the row around it. */
  onFieldKeyDown: (e: KeyboardEvent<E>) => void;
}

/** Renaming in place: the field takes focus with its text selected, and a name is saved once. */
export function useInlineRename<E extends HTMLInputElement | HTMLTextAreaElement>(
  name: string,
  onRename: (name: string) => void,
): InlineRename<E> {
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState(name);
  const fieldRef = useRef<E>(null);
  // Enter and the blur that follows it must commit only once.
  const settled = useRef(false);

  useEffect(() => {
    if (!editing) return;
    fieldRef.current?.focus();
    fieldRef.current?.select();
  }, [editing]);

  const rename: InlineRename<E> = {
    editing,
    draft,
    setDraft,
    fieldRef,
    startRename() {
      settled.current = false;
      setDraft(name);
      setEditing(true);
    },
    commit() {
      if (settled.current) return;
      settled.current = true;
      const next = draft.trim();
      if (next !== "" && next !== name) onRename(next);
      setEditing(false);
    },
    cancel() {
      settled.current = true;
      setDraft(name);
      setEditing(false);
    },
    onFieldKeyDown(e) {
      e.stopPropagation();
      if (e.key === "Enter") {
        e.preventDefault();
        rename.commit();
      } else if (e.key === "Escape") {
        e.preventDefault();
        rename.cancel();
      }
    },
  };
  return rename;
}
