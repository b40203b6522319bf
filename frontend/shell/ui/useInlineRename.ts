import { useEffect, useRef, useState, type RefObject } from "react";

export interface InlineRename<E extends HTMLInputElement | HTMLTextAreaElement> {
  editing: boolean;
  draft: string;
  setDraft: (value: string) => void;
  fieldRef: RefObject<E>;
  startRename: () => void;
  /** Saves a changed, non-blank name; safe to call from both Enter and the blur that follows. */
  commit: () => void;
  cancel: () => void;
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

  return {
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
  };
}
