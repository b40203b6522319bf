// The local model proxy: when the native side reserved one, CLIs and the built-in agent talk to
// it, and it forwards to the default AI machine (its "upstream").
import { errorText, invoke } from "../../platform/ipc";
import { machineBaseUrl } from "../model/machines";

declare global {
  interface Window {
    __HALVEX_MODEL_PROXY__?: string;
  }
}

export function modelProxyAddress(): string | null {
  const v = window.__HALVEX_MODEL_PROXY__;
  return typeof v === "string" && v !== "" ? v : null;
}

export function setModelProxyUpstream(upstream: string): Promise<null> {
  return invoke<null>("model_proxy_set_upstream", { upstream });
}

// The last upstream handed to the proxy; cleared by a failure so the next call sends again.
let lastSent: string | null = null;

function pushUpstream(base: string): void {
  if (base === lastSent) return;
  lastSent = base;
  setModelProxyUpstream(base).catch((e) => {
    if (lastSent === base) lastSent = null;
    console.warn("[modelProxy] couldn't set upstream:", errorText(e));
  });
}

/** Keeps the proxy pointed at the given machine endpoint. Never throws. */
export function syncProxyUpstream(endpoint: string | null | undefined): void {
  try {
    const base = machineBaseUrl(endpoint);
    if (!base || !modelProxyAddress()) return;
    pushUpstream(base);
  } catch {
    // The proxy is an optimisation; nothing depends on this call succeeding.
  }
}

/**
 * The address a client should use for a machine endpoint: the proxy's when the page has one
 * (after registering the endpoint as its upstream), else the endpoint's base address.
 */
export function resolveModelEndpoint(endpoint: string | null | undefined): string {
  const base = machineBaseUrl(endpoint);
  if (!base) return "";
  const proxy = modelProxyAddress();
  if (!proxy) return base;
  pushUpstream(base);
  return proxy;
}

/** Forgets what was sent; for tests that install a fresh bridge. */
export function resetModelProxyForTests(): void {
  lastSent = null;
}
