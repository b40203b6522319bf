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

/** POSTs a JSON body; resolves with the parsed answer (null for an empty one), rejects with a sentence. */
export async function sidecarPost<T>(path: string, body: unknown): Promise<T> {
  const { base, token } = await sidecarEndpoint();
  const headers: [string, string][] = [["Content-Type", "application/json"]];
  if (token) headers.push([SESSION_TOKEN_HEADER, token]);
  let answer: HttpAnswer;
  try {
    answer = await invoke<HttpAnswer>("plugin:http|fetch", {
      url: base + path,
      method: "POST",
      headers,
      body: JSON.stringify(body ?? {}),
    });
  } catch (e) {
    throw `Can't reach the HalvexOS sidecar at ${base} (${errorText(e)}).`;
  }
  if (answer.status < 200 || answer.status > 299) throw `HalvexOS request failed: ${answer.status} ${answer.statusText ?? ""}`.trim();
  const text = answer.body ?? "";
  return (text.trim() === "" ? null : JSON.parse(text)) as T;
}

export function resetSidecarForTests(): void {
  endpoint = null;
}
