// Keeps the credentials of the settings in the desktop's secret store. At start the settings come
// from the stored document without credentials; they are read from the store afterwards and
// merged in. From then on every change of a credential is written to the store (an emptied one
// is deleted). Where no secret store answers, credentials live in memory for this session only.
import { useEffect, useRef } from "react";
import { deleteSecret, getSecret, setSecret } from "../../platform/secrets";
import type { AppSettings } from "../../state/settings/defaults";
import { collectSecrets, hydrationPatch } from "../../state/settings/secret-fields";

export interface SecretBackend {
  get(key: string): Promise<string | null>;
  set(key: string, value: string): Promise<void>;
  delete(key: string): Promise<void>;
}

export const nativeSecretBackend: SecretBackend = { get: getSecret, set: setSecret, delete: deleteSecret };

export class SecretSync {
  /** What the store holds, as far as this page knows; null until the first read. */
  private stored: Map<string, string> | null = null;
  private available = true;
  private chain: Promise<void> = Promise.resolve();

  constructor(private readonly backend: SecretBackend = nativeSecretBackend) {}

  /** Reads the credentials these settings name. Resolves with the non-empty ones found. */
  async hydrate(settings: AppSettings): Promise<Record<string, string>> {
    const found: Record<string, string> = {};
    const stored = new Map<string, string>();
    try {
      for (const key of Object.keys(collectSecrets(settings))) {
        const value = await this.backend.get(key);
        if (typeof value === "string" && value !== "") found[key] = value;
        stored.set(key, found[key] ?? "");
      }
    } catch {
      this.available = false;
    }
    this.stored = stored;
    return found;
  }

  /** Writes what changed since the store was last read or written; nothing before the first read. */
  persist(settings: AppSettings): Promise<void> {
    const wanted = collectSecrets(settings);
    this.chain = this.chain.then(() => this.write(wanted));
    return this.chain;
  }

  private async write(wanted: Record<string, string>): Promise<void> {
    const stored = this.stored;
    if (!stored || !this.available) return;
    const keys = new Set([...stored.keys(), ...Object.keys(wanted)]);
    for (const key of keys) {
      const value = wanted[key] ?? "";
      if ((stored.get(key) ?? "") === value) continue;
      try {
        if (value === "") await this.backend.delete(key);
        else await this.backend.set(key, value);
        if (value === "") stored.delete(key);
        else stored.set(key, value);
      } catch {
        // Left as it was: the next change tries again, and memory keeps the value meanwhile.
      }
    }
  }
}

/**
 * Ties the settings of the application state to the secret store for as long as it is mounted:
 * hydrates once, merging found credentials through `updateSettings`, then persists every change.
 */
export function useSecretSettings(settings: AppSettings, updateSettings: (patch: Partial<AppSettings>) => void, sync?: SecretSync): void {
  const syncRef = useRef<SecretSync | null>(null);
  if (!syncRef.current) syncRef.current = sync ?? new SecretSync();
  const latest = useRef(settings);
  latest.current = settings;
  const update = useRef(updateSettings);
  update.current = updateSettings;
  const hydrated = useRef(false);

  useEffect(() => {
    let alive = true;
    const loaded = latest.current;
    syncRef.current!.hydrate(loaded).then((found) => {
      if (!alive) return;
      hydrated.current = true;
      const patch = hydrationPatch(latest.current, loaded, found);
      if (patch) update.current(patch);
      else void syncRef.current!.persist(latest.current);
    });
    return () => {
      alive = false;
    };
  }, []);

  useEffect(() => {
    if (hydrated.current) void syncRef.current!.persist(settings);
  }, [settings]);
}
