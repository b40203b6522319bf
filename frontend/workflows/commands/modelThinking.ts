// Whether the model behind the local proxy is reasoning right now ("model://thinking").
import { listen, type UnlistenFn } from "../../platform/ipc";

export function onModelThinking(callback: (active: boolean) => void): Promise<UnlistenFn> {
  return listen<{ active?: unknown }>("model://thinking", (e) => callback(e.payload?.active === true));
}
