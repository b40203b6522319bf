// The per-project intake entries of the sidecar client: one local-storage key per project, read
// through an in-memory copy, with listeners that hear when an entry goes away.
import { readStorage, removeStorage } from "../platform/local-storage";
import { INTAKE_KEY_PREFIX } from "../state/storageKeys";

// undefined: not read yet; null: read and absent or unreadable.
const copies = new Map<string, unknown>();
const listeners = new Set<(projectId: string) => void>();

/** The project's intake entry as stored (parsed JSON), or null when it has none. */
export function intakeEntry(projectId: string): unknown {
  if (copies.has(projectId)) return copies.get(projectId) ?? null;
  let value: unknown = null;
  const raw = readStorage(INTAKE_KEY_PREFIX + projectId);
  if (raw) {
    try {
      value = JSON.parse(raw);
    } catch {
      value = null;
    }
  }
  copies.set(projectId, value);
  return value;
}

/** Calls the listener with the project id whenever a project's entry changes; returns its removal. */
export function onIntakeChange(listener: (projectId: string) => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** Deletes the project's entry: the stored key, the in-memory copy, then tells the listeners. */
export function clearProjectIntake(projectId: string): void {
  removeStorage(INTAKE_KEY_PREFIX + projectId);
  copies.set(projectId, null);
  for (const listener of [...listeners]) listener(projectId);
}

export function resetIntakeForTests(): void {
  copies.clear();
  listeners.clear();
}
