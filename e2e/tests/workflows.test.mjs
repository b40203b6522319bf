// A Workflows thread in the real application with the stand-in `claude`: a message sent from the
// composer streams its reply and tool items into the transcript, and a thread left running when
// the application closes is found again after a restart, its transcript kept and its run marked
// interrupted.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, readdirSync, realpathSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { launch, makeHome, ROOT } from "../lib/driver.mjs";

const FAKE_CLAUDE = join(ROOT, "tests", "fixtures", "fakebin", "claude");
const STATE_KEY = "halvex.desktop.state.v1";
const THREADS_KEY = "halvex.desktop.threads.v1";

async function typeInto(s, selector, text) {
  const found = await s.command("POST", "/element", {
    using: "css selector",
    value: selector,
  });
  await s.command("POST", `/element/${Object.values(found)[0]}/value`, {
    text,
  });
}

function click(s, selector, text) {
  return s.waitFor(
    (sel, t) => {
      const el = [...document.querySelectorAll(sel)].find(
        (e) => !e.disabled && (e.textContent ?? "").trim() === t,
      );
      if (!el) return null;
      el.click();
      return true;
    },
    {},
    selector,
    text,
  );
}

/** The transcript as the page shows it: one "kind: text" line per item. */
function transcript(s) {
  return s.run(() =>
    [...document.querySelectorAll(".thread-transcript .thread-item")].map(
      (e) => `${e.dataset.kind}: ${e.textContent.trim()}`,
    ),
  );
}

function statusShown(s, status) {
  return s.waitFor(
    (want) =>
      document.querySelector(".thread-status")?.dataset.status === want
        ? true
        : null,
    { timeout: 20000 },
    status,
  );
}

describe("workflows (application)", () => {
  let s;
  let home;
  let logDir;
  let project;
  const env = () => ({
    HALVEX_CLAUDE_BIN: FAKE_CLAUDE,
    FAKE_CLAUDE_LOG: logDir,
    FAKE_CLAUDE_HANG_SECONDS: "30",
  });

  before(async () => {
    home = makeHome();
    logDir = join(home, "claude-log");
    project = join(home, "demo");
    mkdirSync(project, { recursive: true });
    project = realpathSync(project);
    s = await launch({ home, env: env() });
    await s.waitFor(
      (key) => (localStorage.getItem(key) ? true : null),
      {},
      STATE_KEY,
    );
    await s.run(
      (key, doc) => {
        localStorage.setItem(key, JSON.stringify(doc));
        location.reload();
      },
      STATE_KEY,
      {
        workspaces: [{ id: "ws_demo", name: "demo", path: project }],
        activeWorkspaceId: "ws_demo",
        settings: { appMode: "agents" },
      },
    );
    await new Promise((r) => setTimeout(r, 500));
    await s.waitFor(
      () => (document.querySelector(".workflows-view textarea") ? true : null),
      { timeout: 15000 },
    );
  });

  after(async () => {
    await s?.close();
    // A run left going by the restart ends with the stand-in's own bound; end it now.
    for (const file of logDir
      ? readdirSync(logDir).filter((f) => f.endsWith(".json"))
      : []) {
      try {
        process.kill(Number(file.replace(".json", "")), "SIGKILL");
      } catch {}
    }
  });

  it("streams a reply and its tool use into the thread", async () => {
    await typeInto(s, ".workflows-view textarea", "Fix the bug");
    await click(s, ".thread-composer button", "Send");
    await statusShown(s, "idle");
    assert.deepEqual(await transcript(s), [
      "user: Fix the bug",
      "assistant: Working on it.",
      "tool: Editsrc/a.ts",
      "assistant: Done.",
    ]);
    assert.equal(
      await s.run(
        () => document.querySelector(".thread-row-title")?.textContent,
      ),
      "Fix the bug",
    );

    const [log] = readdirSync(logDir).filter((f) => f.endsWith(".json"));
    const call = JSON.parse(readFileSync(join(logDir, log), "utf8"));
    assert.equal(call.cwd, project);
    assert.ok(call.stdin.startsWith("<halvex_output_contract>\n"), call.stdin);
    assert.ok(
      call.stdin.endsWith("</halvex_output_contract>\n\nFix the bug"),
      call.stdin,
    );
    assert.deepEqual(call.argv.slice(0, 6), [
      "-p",
      "--output-format",
      "stream-json",
      "--verbose",
      "--permission-mode",
      "acceptEdits",
    ]);
  });

  it("finds a thread left running by a restart, marked interrupted", async () => {
    await typeInto(s, ".workflows-view textarea", "fake-claude: slow");
    await click(s, ".thread-composer button", "Send");
    await s.waitFor(
      () =>
        [...document.querySelectorAll(".thread-item")].some((e) =>
          e.textContent.includes("Still working."),
        )
          ? true
          : null,
      {
        timeout: 20000,
      },
    );
    await statusShown(s, "running");
    // The stored document holds the run before the application goes away.
    await s.waitFor(
      (key) =>
        JSON.parse(localStorage.getItem(key) ?? "{}").threads?.[0]?.status ===
        "running"
          ? true
          : null,
      {},
      THREADS_KEY,
    );
    const calls = readdirSync(logDir)
      .filter((f) => f.endsWith(".json"))
      .map((f) => JSON.parse(readFileSync(join(logDir, f), "utf8")));
    const resumed = calls.find((c) => c.stdin === "fake-claude: slow");
    assert.ok(resumed, "the second turn reached the CLI");
    assert.deepEqual(resumed.argv.slice(-2), ["--resume", "fake-sess-1"]);

    await s.close();
    s = await launch({ home, env: env() });
    await statusShown(s, "failed");
    const shown = await transcript(s);
    assert.deepEqual(shown.slice(0, 4), [
      "user: Fix the bug",
      "assistant: Working on it.",
      "tool: Editsrc/a.ts",
      "assistant: Done.",
    ]);
    assert.deepEqual(shown.slice(4), [
      "user: fake-claude: slow",
      "assistant: Still working.",
      "notice: Interrupted — Halvex closed while this was running. Send a message to pick it back up.",
    ]);
    assert.deepEqual(await s.invoke("thread_active", {}), []);
  });
});
