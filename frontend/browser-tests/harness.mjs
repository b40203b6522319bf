// Serves the built front end on loopback and opens it in Debian's Chromium with a fake native
// bridge, so that layout and pointer behaviour can be checked in a real browser engine.
import { createServer } from "node:http";
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before } from "node:test";
import { chromium } from "playwright-core";

// The folder the front end was built into: the build tree's when the test command says so.
// Made absolute and normal, so that a folder given as ".../frontend/../build/..." still contains
// the files served from it.
const DIST = resolve(process.env.HALVEX_FRONTEND_OUT_DIR || fileURLToPath(new URL("../dist", import.meta.url))).replace(/\/*$/, "/");
const APP_VERSION = JSON.parse(readFileSync(new URL("../package.json", import.meta.url), "utf8")).version;
const CHROMIUM = process.env.HALVEX_CHROMIUM ?? "/usr/bin/chromium";
const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".woff2": "font/woff2",
};

/** Serves dist/ on 127.0.0.1 with a free port; unknown paths get index.html. */
/** What a freshly started window asks of the native side, answered as on a machine set up with nothing. */
export const STARTED_WINDOW = {
  get_app_version: { value: "0.9.6" },
  check_for_updates: { error: "check_for_updates is not available yet." },
  voice_status: { value: { installed: false, running: false } },
  "plugin:window|is_maximized": { value: false },
  "plugin:secrets|get": { value: null },
};

export async function serveDist() {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
    let file = normalize(join(DIST, path));
    if (!file.startsWith(DIST) || !isFile(file)) file = join(DIST, "index.html");
    res.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream", "cache-control": "no-store" });
    res.end(readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}/`, close: () => new Promise((r) => server.close(r)) };
}

function isFile(path) {
  try {
    return statSync(path).isFile() && !path.endsWith(sep);
  } catch {
    return false;
  }
}

export async function launchBrowser() {
  const profile = mkdtempSync(join(tmpdir(), "halvex-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    viewport: { width: 1240, height: 820 },
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  return {
    context,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Runs inside the page before its own scripts. `answers` maps a command to {value} or {error}.
function installPageFake({ answers, label }) {
  const calls = [];
  const listeners = new Map();
  let nextId = 1;
  window.__HALVEX_INTERNALS__ = { metadata: { currentWindow: { label } } };
  window.__halvexCalls = calls;
  window.__halvexAnswers = answers;
  window.__halvexEmit = (event, payload) => {
    const e = { event, id: nextId++, payload };
    for (const l of [...(listeners.get(event)?.values() ?? [])]) l.fn(l.batch ? [e] : e);
  };
  window.__halvexListenerCount = (event) => listeners.get(event)?.size ?? 0;
  window.__HALVEX_IPC__ = {
    async invoke(cmd, args = {}) {
      calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
      const answer = window.__halvexAnswers[cmd];
      if (!answer) throw `Command ${cmd} not found`;
      if ("error" in answer) throw answer.error;
      return answer.value;
    },
    async listen(event, handler) {
      return subscribe(event, { batch: false, fn: handler });
    },
    async listenBatch(event, handler) {
      return subscribe(event, { batch: true, fn: handler });
    },
  };
  function subscribe(event, listener) {
    const id = nextId++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, listener);
    return () => listeners.get(event)?.delete(id);
  }
}

/** Opens the page in a new tab with the fake bridge; collects page errors and CSP reports. */
/**
 * Opens the built page with the fake bridge. `storage` seeds local storage before any page script
 * runs on the first load (seeding after load races the page's own first save).
 */
export async function openPage(context, url, { answers = {}, label = "main", storage = null, whatsNew = false } = {}) {
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  page.on("console", (m) => {
    if (m.type() === "error") problems.push(`console error: ${m.text()}`);
  });
  await page.addInitScript(installPageFake, { answers, label });
  // The release note shows once per version; pages not testing it start as if it had been seen.
  if (!whatsNew) {
    await page.addInitScript((version) => {
      if (localStorage.getItem("halvex.desktop.seenWhatsNew.v1") === null) localStorage.setItem("halvex.desktop.seenWhatsNew.v1", version);
    }, APP_VERSION);
  }
  if (storage) {
    await page.addInitScript((entries) => {
      if (sessionStorage.getItem("halvex.test.seeded")) return;
      sessionStorage.setItem("halvex.test.seeded", "1");
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    }, storage);
  }
  await page.goto(url);
  return { page, problems, calls: () => page.evaluate(() => window.__halvexCalls) };
}

/**
 * Serves the build and starts Chromium around the enclosing `describe` block; the function it
 * returns opens a page there (options as for `openPage`).
 */
export function pagesInChromium() {
  let server;
  let browser;
  before(async () => {
    server = await serveDist();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });
  return (options) => openPage(browser.context, server.url, options);
}
