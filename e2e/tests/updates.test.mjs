// Application updates in the real program: a private install layout checks a loopback update
// service whose package (the application built as a newer version) is signed at test time; the
// title bar offers it, the install replaces the program and the process restarts into it.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { readFileSync, readlinkSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, it } from "node:test";
import { BUILD, freePort, launch, Session } from "../lib/driver.mjs";
import { alive, makeAppDir } from "../lib/app-dir.mjs";
import { configureInstall, startUpdateService } from "../lib/update-service.mjs";

const NEXT_BINARY = join(BUILD, "halvex-desktop-next");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const digest = (file) => createHash("sha256").update(readFileSync(file)).digest("hex");

async function until(fn, what, timeout = 30000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const v = await fn().catch(() => null);
    if (v) return v;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

function appPid(s) {
  const text = readFileSync(`/proc/${s.driver.proc.pid}/task/${s.driver.proc.pid}/children`, "utf8").trim();
  return Number(text.split(/\s+/)[0]);
}

function environOf(pid) {
  return Object.fromEntries(
    readFileSync(`/proc/${pid}/environ`, "utf8")
      .split("\0")
      .filter(Boolean)
      .map((kv) => [kv.slice(0, kv.indexOf("=")), kv.slice(kv.indexOf("=") + 1)]),
  );
}

async function start(app) {
  const port = await freePort();
  const s = await launch({ binary: app.binary, env: { HALVEXOS_LOCAL_URL: `http://127.0.0.1:${port}` } });
  await s.waitFor(() => (document.querySelector(".app-shell") ? true : null));
  await s.run(() => {
    const dialog = [...document.querySelectorAll("[role=dialog]")].find((d) => d.textContent.includes("What's New"));
    [...(dialog?.querySelectorAll("button") ?? [])].find((b) => b.textContent === "Got it")?.click();
  });
  return s;
}

/** Opens a WebDriver session on a running program through its automation address. */
async function attach(address) {
  const port = await freePort();
  const stderr = [];
  const proc = spawn("WebKitWebDriver", [`--port=${port}`, `--target=${address}`], { stdio: ["ignore", "pipe", "pipe"] });
  proc.stderr.on("data", (d) => stderr.push(d.toString()));
  const driver = {
    proc,
    async stop() {
      if (proc.exitCode === null) {
        proc.kill("SIGTERM");
        await new Promise((r) => proc.once("exit", r));
      }
    },
  };
  const base = `http://127.0.0.1:${port}`;
  await until(() => fetch(`${base}/status`).then((r) => r.ok), "WebKitWebDriver", 10000);
  const id = await until(async () => {
    const res = await fetch(`${base}/session`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ capabilities: { alwaysMatch: { "webkitgtk:browserOptions": {} } } }),
    });
    const body = await res.json();
    return res.ok ? body.value.sessionId : null;
  }, `a session on the restarted program (${stderr.join("")})`);
  return new Session(base, id, driver, stderr);
}

describe("application updates", () => {
  const cleanups = [];
  // Each test's program must be gone before the next starts: a second instance would hand over to it.
  afterEach(async () => {
    while (cleanups.length) await cleanups.pop()();
  });

  it("installs a signed newer version from the title bar and restarts into it", async () => {
    const service = await startUpdateService();
    cleanups.push(() => service.stop());
    const key = service.keygen();
    service.publish("0.9.7", NEXT_BINARY);
    const app = makeAppDir();
    cleanups.push(() => app.remove());
    configureInstall(app, service, key);

    const s = await start(app);
    cleanups.push(() => s.close());
    const pid = appPid(s);
    cleanups.push(() => {
      if (alive(pid)) process.kill(pid, "SIGKILL");
    });
    const offered = await s.invoke("check_for_updates");
    assert.deepEqual(offered, {
      available: true,
      currentVersion: "0.9.6",
      latestVersion: "0.9.7",
      notes: "Halvex 0.9.7",
    });
    // The check at start put the offer in the title bar.
    const title = await s.waitFor(
      () => document.querySelector(".titlebar .update-pill")?.getAttribute("title") ?? null,
      { timeout: 20000 },
    );
    assert.equal(title, "Update Halvex to 0.9.7");

    const automation = environOf(pid).WEBKIT_INSPECTOR_SERVER;
    assert.ok(automation, "the program runs with an automation address");
    const before = readlinkSync(`/proc/${pid}/exe`);
    // The click starts the install; the page goes away with the process image it belongs to.
    await s.run(() => document.querySelector(".titlebar .update-pill").click()).catch(() => {});

    await until(async () => digest(app.binary) === digest(NEXT_BINARY), "the new program in the install layout");
    // The same process runs the new program: exec, not a second instance next to the first.
    await until(async () => alive(pid) && readlinkSync(`/proc/${pid}/exe`) === before, "the restarted program");
    const restarted = await attach(automation);
    cleanups.push(() => restarted.close());
    await restarted.waitFor(() => (window.__HALVEX_IPC__ ? true : null), { timeout: 20000 });
    assert.equal(await restarted.invoke("get_app_version"), "0.9.7");
    assert.deepEqual(await restarted.invoke("check_for_updates"), {
      available: false,
      currentVersion: "0.9.7",
      latestVersion: null,
      notes: null,
    });
    const asked = service.requests().map((r) => `${r.path} ${r.accept}`);
    assert.ok(asked.includes("/pkg/0.9.7 application/octet-stream"), asked.join("\n"));
  });

  it("refuses a package changed after signing and keeps the program and its terminals", async () => {
    const service = await startUpdateService();
    cleanups.push(() => service.stop());
    const key = service.keygen();
    service.publish("0.9.7", NEXT_BINARY);
    service.tamper("0.9.7");
    const app = makeAppDir();
    cleanups.push(() => app.remove());
    configureInstall(app, service, key);
    const original = digest(app.binary);

    const s = await start(app);
    cleanups.push(() => s.close());
    await s.run(() => {
      window.__updateOutput = "";
      window.__HALVEX_IPC__.listen("terminal://output", (e) => {
        if (e.payload.id === "term_update") window.__updateOutput += e.payload.data;
      });
    });
    await s.invoke("terminal_spawn", { id: "term_update", cwd: "", shell: "/bin/sh", args: [], env: {}, cols: 80, rows: 24 });
    await s.waitFor(() => (document.querySelector(".titlebar .update-pill") ? true : null), { timeout: 20000 });
    await s.run(() => document.querySelector(".titlebar .update-pill").click());
    const toast = await s.waitFor(
      () =>
        [...document.querySelectorAll("[role=status], .toast")]
          .map((t) => t.textContent)
          .find((t) => t.includes("Update failed to install")) ?? null,
      { timeout: 20000 },
    );
    assert.match(toast, /Update failed to install: the signature does not match the update/);
    assert.equal(digest(app.binary), original);
    // The shell was never stopped: it still answers.
    await s.invoke("terminal_write", { id: "term_update", data: "echo still-$((40+2))\n" });
    await s.waitFor(() => (window.__updateOutput.includes("still-42") ? true : null));
  });
});
