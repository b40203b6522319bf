// The user's own model ids per CLI, added from the pickers. One local-storage key, loaded once,
// validated entry by entry, written back on every change.
import { writeStorage } from "../platform/local-storage";
import { readStoredJson } from "../platform/stored-json";

export const CUSTOM_MODELS_KEY = "halvex.desktop.customModels.v1";
export const MODEL_ID_PATTERN = /^[A-Za-z0-9][A-Za-z0-9._:@/-]*$/;
const MAX_PER_CLI = 12;

type ModelMap = Record<string, string[]>;

let cache: ModelMap | null = null;
const subscribers = new Set<() => void>();

function load(): ModelMap {
  if (cache) return cache;
  const out: ModelMap = {};
  // Text that does not parse is kept under the ".corrupt" key and reads as an empty store.
  const parsed = readStoredJson(CUSTOM_MODELS_KEY);
  if (parsed && typeof parsed === "object" && !Array.isArray(parsed)) {
    for (const [cli, list] of Object.entries(parsed as Record<string, unknown>)) {
      if (!Array.isArray(list)) continue;
      // A list written by hand or by an older build may be longer than the pickers allow.
      out[cli] = list.filter((m): m is string => typeof m === "string" && MODEL_ID_PATTERN.test(m)).slice(-MAX_PER_CLI);
    }
  }
  cache = out;
  return out;
}

function commit(next: ModelMap): void {
  cache = next;
  writeStorage(CUSTOM_MODELS_KEY, JSON.stringify(next));
  for (const fn of [...subscribers]) fn();
}

export const customModelsStore = {
  get(cliId: string): string[] {
    return load()[cliId] ?? [];
  },
  subscribe(fn: () => void): () => void {
    subscribers.add(fn);
    return () => {
      subscribers.delete(fn);
    };
  },
  /** A version that changes with every write, for `useSyncExternalStore`. */
  snapshot(): ModelMap {
    return load();
  },
};

/** The model id typed into a picker's field, or undefined when it is not a valid id. */
export function parseModelInput(text: string): string | undefined {
  const t = text
    .trim()
    .replace(/^--model(?:=|\s+)/i, "")
    .trim();
  if (!t) return undefined;
  const words = t.split(/\s+/);
  const last = words[words.length - 1];
  return MODEL_ID_PATTERN.test(last) ? last : undefined;
}

export function addCustomModel(cliId: string, text: string): string | undefined {
  const id = parseModelInput(text);
  if (!id) return undefined;
  const current = load();
  const list = current[cliId] ?? [];
  if (!list.includes(id)) commit({ ...current, [cliId]: [...list, id].slice(-MAX_PER_CLI) });
  return id;
}

export function removeCustomModel(cliId: string, modelId: string): void {
  const current = load();
  const list = current[cliId] ?? [];
  if (!list.includes(modelId)) return;
  commit({ ...current, [cliId]: list.filter((m) => m !== modelId) });
}

/** Drops the in-memory copy so the next use reads storage again. */
export function resetCustomModelsForTests(): void {
  cache = null;
  subscribers.clear();
}
