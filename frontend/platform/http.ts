// HTTP requests through the native HTTP client (the page itself may not connect anywhere). The
// native side only admits addresses inside its configured scope. The answer is turned into a
// standard Response, so callers use it as they would use the browser's fetch.
import { invoke } from "./ipc";

export interface HttpRequestInit extends RequestInit {
  /** Gives up after this many milliseconds (the native client's own limit otherwise). */
  timeoutMs?: number;
}

interface NativeHttpAnswer {
  status: number;
  statusText?: string;
  headers?: [string, string][];
  body?: string;
}

const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

function abortError(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException("The request was aborted.", "AbortError");
}

async function bodyText(body: BodyInit | null | undefined, headers: Headers): Promise<string | null> {
  if (body == null) return null;
  if (typeof body === "string") return body;
  if (body instanceof URLSearchParams) {
    if (!headers.has("content-type")) headers.set("content-type", "application/x-www-form-urlencoded;charset=UTF-8");
    return body.toString();
  }
  let bytes: Uint8Array | null = null;
  if (body instanceof ArrayBuffer) bytes = new Uint8Array(body);
  else if (ArrayBuffer.isView(body)) bytes = new Uint8Array(body.buffer, body.byteOffset, body.byteLength);
  else if (typeof Blob !== "undefined" && body instanceof Blob) bytes = new Uint8Array(await body.arrayBuffer());
  if (bytes) {
    try {
      return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
    } catch {
      throw new TypeError("The native HTTP client sends text bodies only.");
    }
  }
  throw new TypeError("The native HTTP client cannot send this kind of body.");
}

// A reason phrase may hold only visible characters, blanks and tabs.
function cleanStatusText(text: unknown): string {
  return typeof text === "string" ? text.replace(/[^\t\x20-\x7e\x80-\xff]/g, "") : "";
}

function responseFrom(answer: NativeHttpAnswer, url: string): Response {
  const status = Number(answer?.status);
  if (!Number.isInteger(status) || status < 200 || status > 599) {
    throw new TypeError(`The server answered with an unusable status (${String(answer?.status)}).`);
  }
  const headers = new Headers();
  for (const pair of Array.isArray(answer.headers) ? answer.headers : []) {
    if (!Array.isArray(pair) || typeof pair[0] !== "string" || typeof pair[1] !== "string") continue;
    try {
      headers.append(pair[0], pair[1]);
    } catch {
      // A header the page cannot represent is dropped; the rest of the answer stays usable.
    }
  }
  const body = NULL_BODY_STATUSES.has(status) ? null : typeof answer.body === "string" ? answer.body : "";
  const response = new Response(body, { status, statusText: cleanStatusText(answer.statusText), headers });
  Object.defineProperty(response, "url", { value: url });
  return response;
}

/**
 * Sends one request through the native HTTP plugin. Rejects with the plugin's own sentence (for
 * example when the address is outside the allowed scope), or with an AbortError when `signal` fires.
 */
export async function fetch(input: string | URL | Request, init: HttpRequestInit = {}): Promise<Response> {
  const request = input instanceof Request ? input : null;
  const url = request ? request.url : String(input);
  const method = (init.method ?? request?.method ?? "GET").toUpperCase();
  const headers = new Headers(init.headers ?? request?.headers ?? undefined);
  const signal = init.signal ?? request?.signal ?? null;
  if (signal?.aborted) throw abortError(signal);

  let body: string | null;
  if (init.body !== undefined) body = await bodyText(init.body, headers);
  else if (request && request.body !== null) body = await request.text();
  else body = null;
  if (body !== null && (method === "GET" || method === "HEAD")) {
    throw new TypeError("A GET or HEAD request cannot have a body.");
  }

  const args: Record<string, unknown> = { url, method, headers: [...headers.entries()], body };
  if (typeof init.timeoutMs === "number" && Number.isFinite(init.timeoutMs) && init.timeoutMs > 0) {
    args.timeoutMs = Math.round(init.timeoutMs);
  }

  const call = invoke<NativeHttpAnswer>("plugin:http|fetch", args);
  const answer = signal
    ? await new Promise<NativeHttpAnswer>((resolveAnswer, reject) => {
        const onAbort = () => reject(abortError(signal));
        signal.addEventListener("abort", onAbort, { once: true });
        call.then(
          (a) => {
            signal.removeEventListener("abort", onAbort);
            resolveAnswer(a);
          },
          (e) => {
            signal.removeEventListener("abort", onAbort);
            reject(e);
          },
        );
      })
    : await call;
  return responseFrom(answer, url);
}
