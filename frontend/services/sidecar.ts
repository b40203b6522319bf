// The one HTTP client of the HalvexOS sidecar: its address and session token (asked once per page
// load), JSON requests carrying the token, one retry at a rediscovered address when the sidecar
// cannot be reached, and every failure as a `HalvexosError`.
import { fetch as nativeFetch } from "../platform/http";
import { errorText, invoke } from "../platform/ipc";
import { readStorage } from "../platform/local-storage";

export const DEFAULT_SIDECAR_URL = "http://127.0.0.1:5280";
export const SESSION_TOKEN_HEADER = "X-Halvex-Session-Token";
/** Developer overrides, never written by the application. */
export const SIDECAR_BASE_KEY = "halvex.halvexosBase";
export const SIDECAR_TRANSPORT_KEY = "halvex.halvexosTransport";

export class HalvexosError extends Error {
  /** The reply's status code; absent when the sidecar could not be reached. */
  readonly status?: number;

  constructor(message: string, status?: number) {
    super(message);
    this.name = "HalvexosError";
    if (status !== undefined) this.status = status;
  }
}

export interface SidecarInit {
  method?: string;
  /** The body as JSON text. */
  body?: string;
  headers?: Record<string, string>;
}

const trimSlashes = (url: string) => url.trim().replace(/\/+$/, "");

function baseOverride(): string | null {
  const value = readStorage(SIDECAR_BASE_KEY);
  return value !== null && value.trim() !== "" ? trimSlashes(value) : null;
}

let baseUrl: Promise<string> | null = null;
let token: Promise<string> | null = null;

export function sidecarBaseUrl(): Promise<string> {
  baseUrl ??= (async () => {
    const override = baseOverride();
    if (override !== null) return override;
    try {
      const answer = await invoke<unknown>("halvexos_url");
      if (typeof answer === "string" && answer.trim() !== "") return trimSlashes(answer);
    } catch {
      // No answer: the sidecar's usual address.
    }
    return DEFAULT_SIDECAR_URL;
  })();
  return baseUrl;
}

export function sidecarToken(): Promise<string> {
  token ??= invoke<unknown>("halvexos_token").then(
    (answer) => (typeof answer === "string" ? answer.trim() : ""),
    () => "",
  );
  return token;
}

// Requests carry the session token, so a sidecar found again must be on this machine.
function isLoopback(url: string): boolean {
  try {
    const { protocol, hostname } = new URL(url);
    return (protocol === "http:" || protocol === "https:") && ["127.0.0.1", "localhost", "[::1]"].includes(hostname);
  } catch {
    return false;
  }
}

/** Asks the native side for a live sidecar after `failedBase` could not be reached; null when none. */
export async function rediscoverSidecar(failedBase: string): Promise<string | null> {
  if (baseOverride() !== null) return null;
  let found: string;
  try {
    const answer = await invoke<unknown>("halvexos_resolve_live");
    found = typeof answer === "string" ? trimSlashes(answer) : "";
  } catch {
    return null;
  }
  if (found === "" || found === failedBase || !isLoopback(found)) return null;
  baseUrl = Promise.resolve(found);
  console.info(`HalvexOS moved: ${failedBase} → ${found} (recovered via endpoint discovery)`);
  return found;
}

function send(url: string, method: string, headers: Headers, body: string | undefined): Promise<Response> {
  const init = { method, headers, ...(body !== undefined ? { body } : {}) };
  return readStorage(SIDECAR_TRANSPORT_KEY) === "browser" ? window.fetch(url, init) : nativeFetch(url, init);
}

function unreachable(base: string, error: unknown): HalvexosError {
  return new HalvexosError(
    `Can't reach the HalvexOS sidecar at ${base} (${errorText(error)}). Is it running? (Aspire AppHost → 'halvexos')`,
  );
}

async function failureMessage(reply: Response): Promise<string> {
  let text = "";
  try {
    text = await reply.text();
  } catch {
    text = "";
  }
  if (text !== "") {
    try {
      const doc: unknown = JSON.parse(text);
      if (doc !== null && typeof doc === "object" && "error" in doc) return String((doc as { error: unknown }).error);
    } catch {
      // Not JSON: the text itself says what went wrong.
    }
    return text;
  }
  return `HalvexOS request failed: ${reply.status} ${reply.statusText}`.trimEnd();
}

/** Sends one request to the sidecar; resolves with the parsed JSON reply, or undefined for an empty one. */
export async function sidecarFetch<T = unknown>(path: string, init: SidecarInit = {}): Promise<T | undefined> {
  const method = (init.method ?? "GET").toUpperCase();
  const headers = new Headers();
  if (init.body !== undefined) headers.set("Content-Type", "application/json");
  const sessionToken = await sidecarToken();
  if (sessionToken !== "") headers.set(SESSION_TOKEN_HEADER, sessionToken);
  for (const [name, value] of Object.entries(init.headers ?? {})) headers.set(name, value);

  const base = await sidecarBaseUrl();
  let reply: Response;
  try {
    reply = await send(base + path, method, headers, init.body);
  } catch (first) {
    // The sidecar may have restarted elsewhere: find it again, once, for failures to send only.
    const moved = await rediscoverSidecar(base);
    if (moved === null) throw unreachable(base, first);
    try {
      reply = await send(moved + path, method, headers, init.body);
    } catch {
      throw unreachable(moved, first);
    }
  }
  if (reply.status < 200 || reply.status > 299) throw new HalvexosError(await failureMessage(reply), reply.status);
  const text = await reply.text();
  return text === "" ? undefined : (JSON.parse(text) as T);
}

/** One path segment: an id never adds a folder level or a query to the request. */
export const segment = (id: string) => encodeURIComponent(id);

export function resetSidecarForTests(): void {
  baseUrl = null;
  token = null;
}
