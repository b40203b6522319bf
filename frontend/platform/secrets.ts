// The desktop session's secret store (Secret Service), reachable from the main window only. The
// native side keeps these entries under this application's own schema.
import { invoke } from "./ipc";

export async function getSecret(key: string): Promise<string | null> {
  const value = await invoke<unknown>("plugin:secrets|get", { key });
  return typeof value === "string" ? value : null;
}

export async function setSecret(key: string, value: string): Promise<void> {
  await invoke("plugin:secrets|set", { key, value });
}

export async function deleteSecret(key: string): Promise<void> {
  await invoke("plugin:secrets|delete", { key });
}
