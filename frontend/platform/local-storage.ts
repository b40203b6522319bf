// Local-storage access that never throws: storage may be disabled or full, and stored state is
// only a convenience, never a reason to stop.

export function readStorage(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

/**
 * Writes a key; reports whether the write was accepted. A refused write (a full or disabled
 * storage) changes nothing: the key keeps its earlier value and every other key stays as it was.
 */
export function writeStorage(key: string, value: string): boolean {
  try {
    window.localStorage.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function removeStorage(key: string): void {
  try {
    window.localStorage.removeItem(key);
  } catch {
    // Nothing to do when storage is unavailable.
  }
}

/** The window session's storage: read like local storage, gone with the session. */
export function readSessionStorage(key: string): string | null {
  try {
    return window.sessionStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeSessionStorage(key: string, value: string): void {
  try {
    window.sessionStorage.setItem(key, value);
  } catch {
    // The bar's place is a convenience; a failing storage keeps it for this view only.
  }
}

/**
 * What the user would lose: a document saved as a whole (projects, conversations, goals) whose
 * save was refused keeps only its earlier stored copy, so the user must be told. Savers report the
 * outcome of each save; the shell turns a refusal into a notice.
 */
export interface StorageSave {
  key: string;
  /** What the document holds, for the user ("your projects and settings"). */
  what: string;
  saved: boolean;
}

type SaveListener = (save: StorageSave) => void;
const saveListeners = new Set<SaveListener>();
// Saves refused and not yet followed by a good one, so that a listener that starts late still
// hears of them.
const refused = new Map<string, StorageSave>();

export function reportStorageSave(save: StorageSave): void {
  if (save.saved) refused.delete(save.key);
  else refused.set(save.key, save);
  for (const listener of [...saveListeners]) listener(save);
}

/** Calls `listener` for every save from now on, and at once for each document still unsaved. */
export function onStorageSave(listener: SaveListener): () => void {
  saveListeners.add(listener);
  for (const save of [...refused.values()]) listener(save);
  return () => {
    saveListeners.delete(listener);
  };
}
