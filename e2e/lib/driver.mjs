// A thin W3C WebDriver client for WebKitWebDriver driving our own binary, plus helpers that
// start the application with a private HOME and read its standard error.
import { spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, readFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

export const ROOT = resolve(new URL("../..", import.meta.url).pathname);
export const BUILD = process.env.HALVEX_BUILD_DIR ?? join(ROOT, "build");
export const APP_BINARY = join(BUILD, "halvex-desktop");
export const TEST_HOST_BINARY = join(BUILD, "halvex-test-host");

export function freePort() {
  return new Promise((ok, bad) => {
    const srv = createServer();
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => ok(port));
    });
    srv.on("error", bad);
  });
}

export function makeHome() {
  const home = mkdtempSync(join(tmpdir(), "halvex-e2e-"));
  mkdirSync(join(home, ".config"), { recursive: true });
  return home;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function childrenOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/task/${pid}/children`, "utf8").trim().split(/\s+/).filter(Boolean).map(Number);
  } catch {
    return [];
  }
}

/** Every process under `pid`, children first. */
export function descendants(pid) {
  return childrenOf(pid).flatMap((c) => [c, ...descendants(c)]);
}

/** The WebKit web processes started under `pid` (one per loaded page here). */
export function webProcesses(pid) {
  return descendants(pid).filter((p) => {
    try {
      return readFileSync(`/proc/${p}/comm`, "utf8").trim() === "WebKitWebProces";
    } catch {
      return false;
    }
  });
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

function signal(pid, sig) {
  try {
    process.kill(pid, sig);
  } catch {}
}

export async function waitGone(pids, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (pids.some(alive) && Date.now() < deadline) await sleep(50);
  return !pids.some(alive);
}

// Windows whose page loads on demand, each with an event that loads it and does nothing else
// there (the snip window ignores a clipboard change while snipping on copy is off, as it is in a
// fresh home).
const WAKE_EVENTS = { snip: "snip://clipboard-changed" };

export class Session {
  constructor(base, id, driver, log) {
    this.base = base;
    this.id = id;
    this.driver = driver;
    this.log = log;
  }

  async command(method, path, body) {
    const res = await fetch(`${this.base}/session/${this.id}${path}`, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await res.json();
    if (!res.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  /** Runs `fn` (a function source) in the page with `args`; awaits a returned promise. */
  async run(fn, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      Promise.resolve().then(() => (${fn}).apply(null, Array.from(arguments).slice(0, -1)))
        .then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: typeof e === "string" ? e : String(e && e.message || e) }));`;
    const out = await this.command("POST", "/execute/async", { script, args });
    if (!out.ok) throw new InvokeError(out.e);
    return out.v;
  }

  /** Invokes a native command through the page's bridge; rejects with InvokeError(text). */
  invoke(cmd, args = {}) {
    return this.run((c, a) => window.__HALVEX_IPC__.invoke(c, a), cmd, args);
  }

  async waitFor(fn, { timeout = 10000, interval = 50 } = {}, ...args) {
    const deadline = Date.now() + timeout;
    let last;
    while (Date.now() < deadline) {
      last = await this.run(fn, ...args).catch((e) => ({ error: e.message }));
      if (last && !last.error) return last;
      await sleep(interval);
    }
    throw new Error(`timed out waiting: ${fn} (last: ${JSON.stringify(last)})`);
  }

  /** Makes the window with this label ("main" or "snip") the one that scripts run in. */
  async switchTo(label) {
    if (await this.trySwitchTo(label)) return;
    const wake = WAKE_EVENTS[label];
    if (!wake) throw new Error(`no window labelled ${label}`);
    // The window's page loads on demand: ask for it from the main window, then wait for it.
    if (!(await this.trySwitchTo("main"))) throw new Error("no window labelled main");
    await this.invoke("plugin:event|emit_to", { target: label, event: wake, payload: null });
    for (const deadline = Date.now() + 15000; Date.now() < deadline; await sleep(100)) {
      if (await this.trySwitchTo(label)) return;
    }
    throw new Error(`the page of the window labelled ${label} did not load`);
  }

  /** Switches to the window labelled `label` when its page is there; false when it is not. */
  async trySwitchTo(label) {
    for (const handle of await this.command("GET", "/window/handles")) {
      const current = await this.command("POST", "/window", { handle })
        .then(() => this.run(() => window.__HALVEX_INTERNALS__?.metadata.currentWindow.label))
        .catch(() => null);
      if (current === label) return true;
    }
    return false;
  }

  /** Everything the driver and the application wrote to standard error so far. */
  stderr() {
    return this.log.join("");
  }

  async close() {
    try {
      await fetch(`${this.base}/session/${this.id}`, { method: "DELETE" });
    } catch {}
    await this.driver.stop();
  }
}

export class InvokeError extends Error {}

const SESSION_TIMEOUT_MS = 60_000;

/**
 * Starts WebKitWebDriver, which starts `binary` with the given environment, and opens a session
 * on its "main" view once the page's bridge is ready.
 */
export async function launch({ binary = APP_BINARY, home = makeHome(), env = {}, whatsNew = false } = {}) {
  const port = await freePort();
  const stderr = [];
  const driverEnv = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_DATA_HOME: join(home, ".local", "share"),
    XDG_CACHE_HOME: join(home, ".cache"),
    HALVEX_AUTOMATION: "1",
    ...env,
  };
  const proc = spawn("WebKitWebDriver", [`--port=${port}`], { env: driverEnv, stdio: ["ignore", "pipe", "pipe"] });
  proc.stderr.on("data", (d) => stderr.push(d.toString()));
  proc.stdout.on("data", (d) => stderr.push(d.toString()));
  const driver = {
    proc,
    // The application is the driver's child; it must not outlive the test even when closing its
    // windows did not end it.
    async stop() {
      const children = childrenOf(proc.pid);
      await waitGone(children, 5000);
      for (const pid of children) signal(pid, "SIGKILL");
      if (proc.exitCode === null) {
        proc.kill("SIGTERM");
        await new Promise((r) => proc.once("exit", r));
      }
    },
  };
  const base = `http://127.0.0.1:${port}`;
  // Whatever goes wrong before a session exists, the driver must not outlive the attempt: a
  // running driver keeps the test's process alive after the test has failed.
  let body;
  try {
    for (let i = 0; ; i++) {
      try {
        const r = await fetch(`${base}/status`);
        if (r.ok) break;
      } catch {}
      if (i > 100) throw new Error("WebKitWebDriver did not start");
      await sleep(50);
    }
    const res = await fetch(`${base}/session`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({
        capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args: [] } } },
      }),
      // The driver waits without end for a program that never opens its automation session.
      signal: AbortSignal.timeout(SESSION_TIMEOUT_MS),
    });
    body = await res.json();
    if (!res.ok) throw new Error(`session not created: ${JSON.stringify(body.value)}`);
  } catch (e) {
    await driver.stop();
    const why =
      e.name === "TimeoutError"
        ? `${binary} did not open its automation session within ${SESSION_TIMEOUT_MS / 1000} s`
        : e.message;
    throw new Error(`${why}\n${stderr.join("")}`, { cause: e });
  }
  const session = new Session(base, body.value.sessionId, driver, stderr);
  session.home = home;
  await session.waitFor(() => (window.__HALVEX_IPC__ ? true : null));
  // A fresh home shows the release note at the first start; tests that are not about it dismiss it
  // so that it does not sit over what they drive. It mounts in the same render as the shell.
  if (binary === APP_BINARY && !whatsNew) {
    await session.waitFor(() => (document.querySelector(".app-shell") ? true : null));
    await session.run(() => {
      const dialog = [...document.querySelectorAll("[role=dialog]")].find((d) => d.textContent.includes("What's New"));
      [...(dialog?.querySelectorAll("button") ?? [])].find((b) => b.textContent === "Got it")?.click();
    });
  }
  return session;
}

/** The exact error text a rejected invoke carried (fails the test when it did not reject). */
export async function rejection(promise) {
  try {
    await promise;
  } catch (e) {
    if (!(e instanceof InvokeError)) throw e;
    return e.message;
  }
  throw new Error("expected the invoke to be rejected");
}
