// The command palette's behaviour: its query and selection, the ranking, the keys, running an
// entry and where the focus goes when it closes. The view only draws what this returns.
import {
  useEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent as ReactKeyboardEvent,
  type PointerEvent as ReactPointerEvent,
  type RefObject,
} from "react";
import { useApp } from "../../ui/app-store";
import { useFocusTrap } from "../../ui/focus";
import { fuzzyRank, prepareFuzzy } from "../../ui/fuzzy";
import { useOverlayLayer } from "../../ui/overlay-stack";
import { useToast } from "../../ui/toasts";
import { suggestedEntries, type PaletteItem } from "./entries";
import { REFOCUS_DELAY_MS, usePaletteEntries, type PaletteCallbacks } from "./usePaletteEntries";

const RESULT_LIMIT = 60;
const PAGE_ROWS = 8;

export interface CommandPaletteProps extends PaletteCallbacks {
  open: boolean;
  onClose(): void;
}

export interface CommandPaletteModel {
  query: string;
  setQuery(query: string): void;
  results: PaletteItem[];
  /** The selected row, or -1 when nothing matches. */
  current: number;
  /** Whether the query is blank (the suggestions show). */
  blank: boolean;
  emptyText: string;
  inputRef: RefObject<HTMLInputElement>;
  listRef: RefObject<HTMLDivElement>;
  paletteRef: RefObject<HTMLDivElement>;
  runEntry(entry: PaletteItem): void;
  onKeyDown(e: ReactKeyboardEvent): void;
  /** Selects the row under the pointer, only when the pointer itself moved (not the list under it). */
  onPointerMove(e: ReactPointerEvent): void;
}

export function useCommandPalette(props: CommandPaletteProps): CommandPaletteModel {
  const { open, onClose } = props;
  const { state } = useApp();
  const toast = useToast();
  const entries = usePaletteEntries(open, props);
  const [query, setQueryState] = useState("");
  const [selected, setSelected] = useState(0);
  const inputRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const returnFocus = useRef<HTMLElement | null>(null);
  const lastPointer = useRef<{ x: number; y: number } | null>(null);
  const ranEntry = useRef<PaletteItem | null>(null);
  const paletteRef = useRef<HTMLDivElement>(null);
  useFocusTrap(paletteRef, open, useOverlayLayer(open));

  // The entries' texts are prepared once per set of entries, not at every keystroke.
  const prepared = useMemo(() => prepareFuzzy(entries, (e) => e.search), [entries]);
  const blank = query.trim() === "";
  const results = useMemo(
    () => (blank ? suggestedEntries(entries, state.projects) : fuzzyRank(query, prepared, RESULT_LIMIT)),
    [blank, query, entries, prepared, state.projects],
  );
  const current = results.length === 0 ? -1 : Math.min(selected, results.length - 1);

  // Opening starts afresh and remembers where the focus was; closing gives it back unless an entry
  // took it elsewhere.
  useEffect(() => {
    if (!open) return;
    setQueryState("");
    setSelected(0);
    lastPointer.current = null;
    ranEntry.current = null;
    const active = document.activeElement;
    returnFocus.current = active instanceof HTMLElement && active !== document.body ? active : null;
    inputRef.current?.focus();
    return () => {
      const target = returnFocus.current;
      const ran = ranEntry.current;
      if (target && target.isConnected && (ran === null || ran.restoreFocus)) target.focus();
    };
  }, [open]);

  useEffect(() => {
    if (!open || current < 0) return;
    listRef.current?.querySelector(`[data-index="${current}"]`)?.scrollIntoView?.({ block: "nearest" });
  }, [open, current, results]);

  const runEntry = (entry: PaletteItem) => {
    const target = returnFocus.current;
    ranEntry.current = entry;
    onClose();
    const report = (e: unknown) => toast.show(e instanceof Error ? e.message : String(e), "error");
    try {
      const result = entry.run();
      if (result instanceof Promise) result.catch(report);
    } catch (e) {
      report(e);
    }
    setTimeout(() => {
      const focused = document.activeElement;
      if ((!focused || focused === document.body) && target?.isConnected) target.focus();
    }, REFOCUS_DELAY_MS);
  };

  const move = (to: number) => setSelected(Math.max(0, to));
  const onKeyDown = (e: ReactKeyboardEvent) => {
    e.stopPropagation();
    const last = results.length - 1;
    const ctrlK = (e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey && e.code === "KeyK";
    if (e.key === "Escape" || ctrlK) {
      e.preventDefault();
      onClose();
    } else if (e.key === "ArrowDown") {
      e.preventDefault();
      if (last >= 0) move(current >= last ? 0 : current + 1);
    } else if (e.key === "ArrowUp") {
      e.preventDefault();
      if (last >= 0) move(current <= 0 ? last : current - 1);
    } else if (e.key === "Home") {
      e.preventDefault();
      move(0);
    } else if (e.key === "End") {
      e.preventDefault();
      move(last);
    } else if (e.key === "PageDown") {
      e.preventDefault();
      move(Math.min(last, current + PAGE_ROWS));
    } else if (e.key === "PageUp") {
      e.preventDefault();
      move(current - PAGE_ROWS);
    } else if (e.key === "Tab") {
      e.preventDefault();
    } else if (e.key === "Enter") {
      if (e.nativeEvent.isComposing) return;
      e.preventDefault();
      if (current >= 0) runEntry(results[current]);
    }
  };

  const onPointerMove = (e: ReactPointerEvent) => {
    const moved = lastPointer.current === null || lastPointer.current.x !== e.clientX || lastPointer.current.y !== e.clientY;
    lastPointer.current = { x: e.clientX, y: e.clientY };
    if (!moved) return;
    const row = (e.target as HTMLElement).closest<HTMLElement>("[data-index]");
    if (row) setSelected(Number(row.dataset.index));
  };

  const setQuery = (next: string) => {
    setQueryState(next);
    setSelected(0);
  };
  const emptyText = state.projects.length === 0 && blank ? "Connect a folder to get started." : `Nothing matches "${query.trim()}".`;

  return { query, setQuery, results, current, blank, emptyText, inputRef, listRef, paletteRef, runEntry, onKeyDown, onPointerMove };
}
