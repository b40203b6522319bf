// Credentials among the settings: the speech-to-text key, the relay token and each AI machine's
// token. They never enter the stored state document; the secret store keeps them, under the
// setting's name, or for a machine under the machine's id.
import type { AppSettings } from "./defaults";

export const SECRET_SETTING_KEYS = ["agentGroqApiKey", "relayToken"] as const;

type SecretSettingKey = (typeof SECRET_SETTING_KEYS)[number];

/** Every credential of these settings by its secret-store key (empty texts included). */
export function collectSecrets(settings: AppSettings): Record<string, string> {
  const out: Record<string, string> = {};
  for (const key of SECRET_SETTING_KEYS) {
    const value = settings[key];
    out[key] = typeof value === "string" ? value : "";
  }
  for (const machine of Array.isArray(settings.machines) ? settings.machines : []) {
    if (machine && typeof machine.id === "string" && machine.id !== "") {
      out[machine.id] = typeof machine.token === "string" ? machine.token : "";
    }
  }
  return out;
}

/** A copy of the settings for the stored document: the same keys, without any credential. */
export function withoutSecrets(settings: AppSettings): Record<string, unknown> {
  const copy: Record<string, unknown> = { ...settings };
  for (const key of SECRET_SETTING_KEYS) delete copy[key];
  if (Array.isArray(settings.machines)) {
    copy.machines = settings.machines.map((machine) => {
      if (!machine || typeof machine !== "object") return machine;
      const { token: _token, ...rest } = machine;
      return rest;
    });
  }
  return copy;
}

/**
 * The settings patch that puts credentials read from the secret store back, without overwriting
 * anything the user changed since the settings were loaded (`loaded`): a field is filled only
 * while it still holds its loaded value. Null when nothing changes.
 */
export function hydrationPatch(current: AppSettings, loaded: AppSettings, found: Record<string, string>): Partial<AppSettings> | null {
  const patch: Partial<AppSettings> = {};
  let changed = false;
  for (const key of SECRET_SETTING_KEYS) {
    const value = found[key];
    if (typeof value !== "string" || value === "") continue;
    if (current[key] !== loaded[key] || current[key] === value) continue;
    (patch as Record<SecretSettingKey, string>)[key] = value;
    changed = true;
  }
  const loadedTokens = new Map((Array.isArray(loaded.machines) ? loaded.machines : []).map((m) => [m.id, m.token] as const));
  const machines = Array.isArray(current.machines) ? current.machines : [];
  let machinesChanged = false;
  const nextMachines = machines.map((machine) => {
    const value = found[machine.id];
    if (typeof value !== "string" || value === "" || !loadedTokens.has(machine.id)) return machine;
    if (machine.token !== loadedTokens.get(machine.id) || machine.token === value) return machine;
    machinesChanged = true;
    return { ...machine, token: value };
  });
  if (machinesChanged) {
    patch.machines = nextMachines;
    changed = true;
  }
  return changed ? patch : null;
}
