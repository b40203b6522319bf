// The least client of the HalvexOS sidecar that the board needs: JSON POSTs to its local address
// with its session token, through the native HTTP plugin (the page itself cannot connect anywhere).
import { errorText, invoke } from "../platform/ipc";

export const SESSION_TOKEN_HEADER = "X-Halvex-Session-Token";

interface HttpAnswer {
  status: number;
  statusText?: string;
  body?: string;
}

let endpoint: Promise<{ base: string; token: string }> | null = null;

function sidecarEndpoint(): Promise<{ base: string; token: string }> {
  endpoint ??= Promise.all([invoke<string>("halvexos_url"), invoke<string>("halvexos_token")])
    .then(([base, token]) => ({ base: String(base).replace(/\/+$/, ""), token: typeof token === "string" ? token : "" }))
    .catch((e) => {
      endpoint = null; // ask again next time
      throw e;
    });
  return endpoint;
}

async function sidecarRequest<T>(method: "GET" | "POST", path: string, body?: unknown): Promise<T> {
  const send = async () => {
    const { base, token } = await sidecarEndpoint();
    const headers: [string, string][] = [];
    if (method === "POST") headers.push(["Content-Type", "application/json"]);
    if (token) headers.push([SESSION_TOKEN_HEADER, token]);
    try {
      const answer = await invoke<HttpAnswer>("plugin:http|fetch", {
        url: base + path,
        method,
        headers,
        ...(method === "POST" ? { body: JSON.stringify(body ?? {}) } : {}),
      });
      return { base, answer };
    } catch (e) {
      return { base, error: errorText(e) };
    }
  };
  // The sidecar may have restarted on another address: find it again once before giving up.
  let sent = await send();
  if ("error" in sent) {
    endpoint = null;
    sent = await send();
  }
  if ("error" in sent) throw `Can't reach the HalvexOS sidecar at ${sent.base} (${sent.error}).`;
  const { answer } = sent;
  if (answer.status < 200 || answer.status > 299) throw `HalvexOS request failed: ${answer.status} ${answer.statusText ?? ""}`.trim();
  const text = answer.body ?? "";
  return (text.trim() === "" ? null : JSON.parse(text)) as T;
}

/** POSTs a JSON body; resolves with the parsed answer (null for an empty one), rejects with a sentence. */
export function sidecarPost<T>(path: string, body: unknown): Promise<T> {
  return sidecarRequest<T>("POST", path, body);
}

/** One day of recorded coding-CLI token usage, as the sidecar reports it. */
export interface DailyUsageRow {
  day: string;
  inputTokens: number;
  outputTokens: number;
  cacheCreationTokens: number;
  cacheReadTokens: number;
  costUsd: number;
}

/** The sidecar's daily usage rows of the last `days` days. */
export async function fetchDailyUsage(days = 60): Promise<DailyUsageRow[]> {
  const rows = await sidecarRequest<unknown>("GET", `/usage/daily?days=${days}`);
  return Array.isArray(rows) ? (rows as DailyUsageRow[]) : [];
}

export function resetSidecarForTests(): void {
  endpoint = null;
}
