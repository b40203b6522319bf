// The shared sidecar stand-in (tests/fixtures/halvexos-host) run on a free loopback port for
// front-end tests, and a bridge answer for "plugin:http|fetch" that sends the page's request over
// real loopback HTTP, as the native HTTP plugin does.
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { request } from "node:http";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

const STAND_IN = join(__dirname, "..", "..", "tests", "fixtures", "halvexos-host");

export interface LoggedRequest {
  method: string;
  path: string;
  token: boolean;
  contentType: string | null;
  body: string;
}

export interface SidecarStandIn {
  url: string;
  token: string;
  /** Every request the stand-in received so far, oldest first. */
  requests(): LoggedRequest[];
  stop(): Promise<void>;
}

export function freePort(): Promise<number> {
  return new Promise((ok, bad) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() => (typeof address === "object" && address ? ok(address.port) : bad(new Error("no port"))));
    });
    server.on("error", bad);
  });
}

interface NativeAnswer {
  status: number;
  statusText: string;
  headers: [string, string][];
  body: string;
}

/** Sends one request the way the native HTTP plugin does; rejects with its kind of sentence. */
export function loopbackHttp(args: Record<string, unknown>): Promise<NativeAnswer> {
  const url = String(args.url);
  const target = new URL(url);
  if (target.hostname !== "127.0.0.1") return Promise.reject(`url not allowed on the configured scope: ${url}`);
  const headers = Object.fromEntries((args.headers as [string, string][] | undefined) ?? []);
  const body = typeof args.body === "string" ? args.body : null;
  // Like the native client, a body goes with its length (never chunked).
  if (body !== null) headers["content-length"] = String(Buffer.byteLength(body));
  return new Promise((ok, bad) => {
    const req = request(url, { method: String(args.method ?? "GET"), headers }, (res) => {
      const chunks: Buffer[] = [];
      res.on("data", (c: Buffer) => chunks.push(c));
      res.on("end", () =>
        ok({
          status: res.statusCode ?? 0,
          statusText: res.statusMessage ?? "",
          headers: Object.entries(res.headers).map(([k, v]) => [k, String(v)]),
          body: Buffer.concat(chunks).toString("utf8"),
        }),
      );
    });
    req.on("error", (e: NodeJS.ErrnoException) => bad(`error sending request for url (${url}): ${e.code ?? e.message}`));
    if (body !== null) req.write(body);
    req.end();
  });
}

async function healthy(url: string): Promise<boolean> {
  try {
    return (await loopbackHttp({ url: `${url}/health`, method: "GET" })).status === 200;
  } catch {
    return false;
  }
}

/** Starts the stand-in with `env` (its FAKE_* settings) and waits until it answers. */
export async function startSidecarStandIn(env: Record<string, string> = {}): Promise<SidecarStandIn> {
  const port = await freePort();
  const dir = mkdtempSync(join(tmpdir(), "halvex-sidecar-"));
  const log = join(dir, "requests.log");
  const url = `http://127.0.0.1:${port}`;
  const token = `token-${port}`;
  const child: ChildProcess = spawn(STAND_IN, [], {
    env: { ...process.env, ...env, ASPNETCORE_URLS: url, HALVEX_SIDECAR_TOKEN: token, FAKE_REQUEST_LOG: log },
    stdio: "ignore",
  });
  const exited = new Promise<void>((r) => child.once("exit", () => r()));
  // Bounded: a stand-in that never answers fails the test instead of hanging it.
  for (let i = 0; !(await healthy(url)); i++) {
    if (child.exitCode !== null || i === 400) {
      child.kill("SIGKILL");
      throw new Error("the sidecar stand-in did not start");
    }
    await new Promise((r) => setTimeout(r, 25));
  }
  // /health is not logged; what the test reads starts after this.
  return {
    url,
    token,
    requests: () =>
      existsSync(log)
        ? readFileSync(log, "utf8")
            .split("\n")
            .filter(Boolean)
            .map((line) => JSON.parse(line) as LoggedRequest)
        : [],
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill("SIGKILL");
        await exited;
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
