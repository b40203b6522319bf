// The Workflows mode in the real application with the stand-in `claude`: a workflow created in
// its editor, a request sent from the composer streaming its reply and folded tool call into the
// transcript with a summary card, a reply's wide code block scrolling sideways, a running turn
// stopped from the composer (the rail shows the project busy meanwhile), and a thread left running
// when the application closes found again after a restart, its transcript kept and its run marked
// interrupted.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, readdirSync, realpathSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { launch, makeHome, ROOT } from "../lib/driver.mjs";
import { restoreState } from "../lib/app-state.mjs";
import { clickText, typeText, waitForText } from "../lib/ui.mjs";

const FAKE_CLAUDE = join(ROOT, "tests", "fixtures", "fakebin", "claude");
const THREADS_KEY = "halvex.desktop.threads.v1";
const COMPOSER = ".thread-composer textarea";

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

/** Whether the rail shows the project as busy. */
function railBusy(s) {
  return s.run(() => !!document.querySelector(".projects-rail .busy-spinner"));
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
    await restoreState(s, {
      workspaces: [{ id: "ws_demo", name: "demo", path: project }],
      activeWorkspaceId: "ws_demo",
      settings: { appMode: "agents" },
    });
    await waitForText(s, "Choose a workflow", 15000);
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

  it("creates a workflow in its editor", async () => {
    await clickText(s, ".workflows-list button", "New workflow");
    await typeText(s, ".modal input[placeholder='demo workflow']", "Fixer");
    await s.waitFor(() => {
      const normal = [...document.querySelectorAll('.modal [role="radio"]')].find(
        (r) => r.querySelector(".radio-card-title")?.textContent === "Normal",
      );
      normal?.click();
      return normal?.getAttribute("aria-checked") === "true" ? true : null;
    });
    await clickText(s, ".modal button", "Create workflow");
    await s.waitFor(() =>
      document.querySelector(".workflow-page h2")?.textContent === "Fixer"
        ? true
        : null,
    );
    assert.equal(
      await s.run(() => document.querySelector(".workflow-row-name")?.textContent),
      "Fixer",
    );
    assert.equal(
      await s.run(() => document.querySelector(".workflow-tabs-empty")?.textContent),
      "No conversations yet",
    );
  });

  it("streams a reply and its tool use into the thread, then sums it up", async () => {
    await typeText(s, COMPOSER, "Fix the bug\n", { settle: false });
    await statusShown(s, "idle");
    assert.deepEqual(await transcript(s), [
      "user: > Fix the bug",
      "assistant: Working on it.",
      "tool: Editsrc/a.ts",
      "assistant: Done.",
    ]);
    assert.equal(
      await s.run(() => document.querySelector(".workflow-tab-title")?.textContent),
      "Fix the bug",
    );
    const card = await s.run(() => ({
      what: document.querySelector(".summary-card-what")?.textContent,
      facts: document.querySelector(".summary-card-facts")?.textContent,
    }));
    assert.deepEqual(card, { what: "Fixed a", facts: "1 file changed" });
    assert.match(
      await s.run(() => document.querySelector(".thread-usage")?.textContent),
      /^1 turn · 1\.2k in \/ 340 out tokens · \$0\.012$/,
    );

    const [log] = readdirSync(logDir).filter((f) => f.endsWith(".json"));
    const call = JSON.parse(readFileSync(join(logDir, log), "utf8"));
    assert.equal(call.cwd, project);
    assert.ok(call.stdin.startsWith("<halvex_output_contract>\n"), call.stdin);
    assert.ok(call.stdin.endsWith("</halvex_output_contract>\n\nFix the bug"), call.stdin);
    assert.deepEqual(call.argv.slice(0, 6), [
      "-p",
      "--output-format",
      "stream-json",
      "--verbose",
      "--permission-mode",
      "acceptEdits",
    ]);
  });

  it("scrolls sideways only the code block of a reply that is wider than the transcript", async () => {
    const reply = "Two blocks:\n\n```\nshort\n```\n\n```\n" + "wide ".repeat(200) + "\n```";
    const scenario = join(home, "two-code-blocks");
    writeFileSync(
      scenario,
      [
        "out " + JSON.stringify({ type: "assistant", message: { content: [{ type: "text", text: reply }] } }),
        "result",
      ].join("\n") + "\n",
    );
    await typeText(s, COMPOSER, `fake-claude: ${scenario}\n`, { settle: false });
    await waitForText(s, "Two blocks:", 20000);
    await statusShown(s, "idle");
    // Blocks are checked once laid out, before the frame that shows them: two frames after the
    // reply's two blocks are in the page, it shows what the user sees.
    const blocks = await s.waitFor(async () => {
      const rows = [...document.querySelectorAll(".thread-transcript .thread-item-assistant")];
      const pres = [...(rows.at(-1)?.querySelectorAll("pre.md-code") ?? [])];
      if (pres.length !== 2) return null;
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      return pres.map((pre) => ({
        wide: pre.classList.contains("md-wide"),
        overflowX: getComputedStyle(pre).overflowX,
        scrolls: pre.scrollWidth > pre.clientWidth,
      }));
    });
    assert.deepEqual(blocks, [
      { wide: false, overflowX: "visible", scrolls: false },
      { wide: true, overflowX: "auto", scrolls: true },
    ]);
  });

  it("stops a running turn from the composer, the rail showing it busy meanwhile", async () => {
    await typeText(s, COMPOSER, "fake-claude: slow\n", { settle: false });
    await waitForText(s, "Still working.", 20000);
    await statusShown(s, "running");
    assert.equal(await railBusy(s), true);
    assert.equal(
      await s.run(() => document.querySelector(".thread-composer textarea")?.placeholder),
      "Working… type your next message, or stop the turn",
    );
    await clickText(s, ".thread-composer button", "Stop");
    await statusShown(s, "idle");
    const shown = await transcript(s);
    assert.deepEqual(shown.slice(-3), [
      "user: > fake-claude: slow",
      "assistant: Still working.",
      "notice: Stopped.",
    ]);
    await s.waitFor(() => (document.querySelector(".projects-rail .busy-spinner") ? null : true));
  });

  it("finds a thread left running by a restart, marked interrupted", async () => {
    await typeText(s, COMPOSER, "fake-claude: slow\n", { settle: false });
    await waitForText(s, "Still working.", 20000);
    await statusShown(s, "running");
    // The stored document holds the run before the application goes away.
    await s.waitFor(
      (key) =>
        JSON.parse(localStorage.getItem(key) ?? "{}").threads?.[0]?.status === "running"
          ? true
          : null,
      {},
      THREADS_KEY,
    );
    const calls = readdirSync(logDir)
      .filter((f) => f.endsWith(".json"))
      .map((f) => JSON.parse(readFileSync(join(logDir, f), "utf8")));
    const resumed = calls.filter((c) => c.stdin === "fake-claude: slow");
    assert.ok(resumed.length >= 1, "the later turns reached the CLI");
    assert.deepEqual(resumed[0].argv.slice(-2), ["--resume", "fake-sess-1"]);

    await s.close();
    s = await launch({ home, env: env() });
    await statusShown(s, "failed");
    const shown = await transcript(s);
    assert.deepEqual(shown.slice(0, 4), [
      "user: > Fix the bug",
      "assistant: Working on it.",
      "tool: Editsrc/a.ts",
      "assistant: Done.",
    ]);
    assert.deepEqual(shown.slice(-3), [
      "user: > fake-claude: slow",
      "assistant: Still working.",
      "notice: Interrupted — Halvex closed while this was running. Send a message to pick it back up.",
    ]);
    assert.equal(
      await s.run(() => document.querySelector(".thread-banner-failed strong")?.textContent),
      "Interrupted — Halvex closed while this was running. Send a message to pick it back up.",
    );
    assert.deepEqual(await s.invoke("thread_active", {}), []);
  });
});

