// Reading a JSON document from local storage without ever losing what was there: text that does
// not parse is copied to a sibling key ending ".corrupt" before the caller falls back to defaults.

export const CORRUPT_SUFFIX = ".corrupt";

/** The parsed document, or undefined when the key is missing, unreadable or not JSON. */
export function readStoredJson(key: string, storage: Storage = localStorage): unknown {
  let text: string | null;
  try {
    text = storage.getItem(key);
  } catch {
    return undefined;
  }
  if (text === null || text === "") return undefined;
  try {
    return JSON.parse(text);
  } catch {
    try {
      storage.setItem(key + CORRUPT_SUFFIX, text);
    } catch {
      // Nowhere to keep it; the defaults still apply.
    }
    return undefined;
  }
}
