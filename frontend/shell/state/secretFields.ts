// Credentials in the settings (the speech-to-text key, the relay token, each AI machine's token)
// never reach the plain state document. The document is written without them; a keeper holds
// them and hands them back when the state is loaded.
import type { AppSettings } from "../settings/defaults";

export interface SettingSecrets {
  agentGroqApiKey: string;
  relayToken: string;
  /** Machine id → token. */
  machineTokens: Record<string, string>;
}

/**
 * Holds the secret fields. `restore` is called synchronously while the state loads, so a keeper
 * backed by the desktop's secret store must have read its entries before the first render;
 * `stash` is called on every save and should only write what changed.
 */
export interface SecretKeeper {
  restore(): Partial<SettingSecrets>;
  stash(secrets: SettingSecrets): void;
}

/** For a session without a secret store: the secrets live in memory for this page only. */
export function memorySecretKeeper(): SecretKeeper {
  let held: Partial<SettingSecrets> = {};
  return {
    restore: () => held,
    stash: (secrets) => {
      held = { ...secrets, machineTokens: { ...secrets.machineTokens } };
    },
  };
}

let keeper: SecretKeeper = memorySecretKeeper();

export function setSecretKeeper(next: SecretKeeper): void {
  keeper = next;
}

export function secretKeeper(): SecretKeeper {
  return keeper;
}

/** The settings as the plain document stores them, and the secrets taken out of them. */
export function splitSecrets(settings: AppSettings): { plain: Record<string, unknown>; secrets: SettingSecrets } {
  const { agentGroqApiKey, relayToken, ...rest } = settings;
  const machineTokens: Record<string, string> = {};
  const machines = (settings.machines ?? []).map((m) => {
    const { token, ...plainMachine } = m;
    if (typeof token === "string" && token !== "") machineTokens[m.id] = token;
    return plainMachine;
  });
  return {
    plain: { ...rest, machines },
    secrets: { agentGroqApiKey: agentGroqApiKey ?? "", relayToken: relayToken ?? "", machineTokens },
  };
}

/**
 * Puts the kept secrets back. A value the keeper does not have leaves what the settings carry (a
 * document written by an earlier version may still hold one in clear; the next save moves it).
 */
export function mergeSecrets(settings: AppSettings, secrets: Partial<SettingSecrets>): AppSettings {
  const out: AppSettings = { ...settings };
  if (secrets.agentGroqApiKey) out.agentGroqApiKey = secrets.agentGroqApiKey;
  if (secrets.relayToken) out.relayToken = secrets.relayToken;
  const tokens = secrets.machineTokens ?? {};
  out.machines = settings.machines.map((m) => ({ ...m, token: tokens[m.id] || m.token || "" }));
  return out;
}
