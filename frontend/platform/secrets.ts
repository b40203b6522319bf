// The desktop session's secret store (Secret Service), reachable from the main window only. The
// native side keeps these entries under this application's own schema. Whether the store answers
// is remembered, so pages that take credentials can say when they are kept for this session only.
import { invoke } from "./ipc";

export type SecretStoreState = "unknown" | "available" | "unavailable";

let storeState: SecretStoreState = "unknown";
const watchers = new Set<(state: SecretStoreState) => void>();

function note<T>(call: Promise<T>): Promise<T> {
  return call.then(
    (value) => {
      setState("available");
      return value;
    },
    (e) => {
      setState("unavailable");
      throw e;
    },
  );
}

function setState(next: SecretStoreState): void {
  if (storeState === next) return;
  storeState = next;
  for (const w of [...watchers]) w(next);
}

export function secretStoreState(): SecretStoreState {
  return storeState;
}

export function onSecretStoreState(watcher: (state: SecretStoreState) => void): () => void {
  watchers.add(watcher);
  return () => watchers.delete(watcher);
}

export async function getSecret(key: string): Promise<string | null> {
  const value = await note(invoke<unknown>("plugin:secrets|get", { key }));
  return typeof value === "string" ? value : null;
}

export async function setSecret(key: string, value: string): Promise<void> {
  await note(invoke("plugin:secrets|set", { key, value }));
}

export async function deleteSecret(key: string): Promise<void> {
  await note(invoke("plugin:secrets|delete", { key }));
}
