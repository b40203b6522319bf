// The voice agent's face in the real window: the bar turned on from the title bar answering a
// typed message through the stand-in `claude`, the "Halvex Agent" settings page keeping a choice
// across a reload, and the voice director opening two panes that run what it typed in a real shell.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { restoreState, STATE_KEY } from "../lib/app-state.mjs";
import { launch, makeHome, ROOT } from "../lib/driver.mjs";
import { screenOf } from "../lib/screen.mjs";
import { clickText, typeText, waitForText } from "../lib/ui.mjs";

const FAKE_CLAUDE = join(ROOT, "tests", "fixtures", "fakebin", "claude");

const assistant = (text) => JSON.stringify({ type: "assistant", message: { content: [{ type: "text", text }] } });

/** Writes a stand-in scenario and returns the line that makes the stand-in play it. */
function scenario(home, name, steps) {
  const path = join(home, name);
  writeFileSync(path, steps.join("\n") + "\n");
  return `fake-claude: ${path}`;
}

const barText = (s) => s.run(() => document.querySelector(".agent-bar-reply")?.textContent ?? null);

async function sendTyped(s, text) {
  await s.waitFor(() => (document.querySelector(".agent-bar") ? true : null));
  if (!(await s.run(() => Boolean(document.querySelector(".agent-bar-typing input"))))) await clickText(s, ".agent-bar button", "Type instead");
  await typeText(s, ".agent-bar-typing input", `${text}\n`, { settle: false });
}

describe("voice agent bar and settings", () => {
  let s;
  let logDir;
  before(async () => {
    const home = makeHome();
    logDir = join(home, "claude-log");
    s = await launch({ home, env: { HALVEX_CLAUDE_BIN: FAKE_CLAUDE, FAKE_CLAUDE_LOG: logDir } });
  });
  after(async () => s?.close());

  it("turns on from the title bar and answers a typed message in the bar", async () => {
    assert.equal(await s.run(() => document.querySelector(".agent-bar")), null);
    await clickText(s, ".title-bar button, button", "Halvex Agent");
    await s.waitFor(() => (document.querySelector(".agent-bar") ? true : null));
    // The bar pushed the page's settings to the native agent.
    await s.waitFor(() => window.__HALVEX_IPC__.invoke("agent_get_config").then((c) => (c.enabled ? true : null)));
    assert.equal(
      await s.run(() => document.querySelector('button[aria-label="Halvex Agent"]').getAttribute("title")),
      "Halvex Agent is on — click to hide",
    );

    const line = scenario(s.home, "chat", ["out " + assistant("Hello from "), "out " + assistant("the stand-in."), "result Hello from the stand-in."]);
    await sendTyped(s, line);
    await s.waitFor(() => (document.querySelector(".agent-bar-reply")?.textContent === "Hello from the stand-in." ? true : null), { timeout: 15000 });
    assert.equal(await s.run(() => document.querySelector(".agent-bar-user").textContent), line);
    assert.equal(await s.run(() => document.querySelector(".agent-bar").classList.contains("agent-idle") || document.querySelector(".agent-bar").classList.contains("agent-preparing")), true);

    await clickText(s, "button", "Halvex Agent");
    await s.waitFor(() => (document.querySelector(".agent-bar") ? null : true));
  });

  it("keeps a setting of the Halvex Agent page across a reload", async () => {
    await s.run(() => document.querySelector('button[aria-label="Settings"]').click());
    await clickText(s, ".settings-sections button", "Halvex Agent");
    await waitForText(s, "A floating voice assistant you can talk to.");
    assert.equal(await s.run(() => document.querySelector('[role="radiogroup"][aria-label="Agent model"]')), null);
    await clickText(s, 'button[role="switch"]', "Enable Halvex Agent");
    await s.waitFor(() => (document.querySelector(".agent-bar") ? true : null));
    await clickText(s, '[aria-label="Agent model"] button[role="radio"]', "Sonnet 4.6");
    await s.waitFor(() => window.__HALVEX_IPC__.invoke("agent_get_config").then((c) => (c.model === "sonnet" ? true : null)));

    await clickText(s, '[aria-label="Transcription provider"] button[role="radio"]', "Groq (cloud)");
    // Typing adds to what the field holds: it starts empty, with no key in the secret store yet.
    assert.equal(await s.run(() => document.querySelector('input[aria-label="Groq API key"]').value), "");
    await typeText(s, 'input[aria-label="Groq API key"]', "gsk_e2e_secret");
    assert.equal(await s.run(() => document.querySelector('input[aria-label="Groq API key"]').type), "password");
    await s.waitFor(() => window.__HALVEX_IPC__.invoke("agent_get_config").then((c) => (c.groqApiKey === "gsk_e2e_secret" ? true : null)));
    // The key is kept by the desktop's secret store, never in the stored state.
    await s.waitFor(() => window.__HALVEX_IPC__.invoke("plugin:secrets|get", { key: "agentGroqApiKey" }).then((v) => (v === "gsk_e2e_secret" ? true : null)));
    await s.waitFor((key) => (localStorage.getItem(key)?.includes('"agentModel":"sonnet"') ? true : null), {}, STATE_KEY);
    assert.equal(await s.run(() => Object.keys(localStorage).some((k) => localStorage.getItem(k).includes("gsk_e2e_secret"))), false);

    await s.run(() => {
      window.__beforeReload = true;
      location.reload();
    });
    await s.waitFor(() => (!window.__beforeReload && document.querySelector(".app-shell") ? true : null));
    // On again after the restart, with the model chosen before it.
    await s.waitFor(() => (document.querySelector(".agent-bar") ? true : null));
    await s.waitFor(() => window.__HALVEX_IPC__.invoke("agent_get_config").then((c) => (c.enabled && c.model === "sonnet" ? true : null)));
    // The key comes back from the secret store.
    await s.waitFor(() => window.__HALVEX_IPC__.invoke("agent_get_config").then((c) => (c.sttProvider === "groq" && c.groqApiKey === "gsk_e2e_secret" ? true : null)));
  });
});

/** Presses keys through WebDriver: `chord` keys go down in order and come up in reverse. */
function pressChord(s, ...chord) {
  const down = chord.map((value) => ({ type: "keyDown", value }));
  const up = chord.map((value) => ({ type: "keyUp", value })).reverse();
  return s.command("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: [...down, ...up] }] });
}
const SHIFT = "\uE008";
const CONTROL = "\uE009";

describe("global hotkey recorder", () => {
  let s;
  before(async () => {
    s = await launch({ home: makeHome() });
    await restoreState(s, { workspaces: [], activeWorkspaceId: null, settings: { agentEnabled: true, agentSpeakReplies: false } });
    await s.run(async () => {
      window.__hotkey = [];
      await window.__HALVEX_IPC__.listen("agent://hotkey", (e) => window.__hotkey.push(e.payload));
    });
  });
  after(async () => s?.close());

  const caps = () => s.run(() => [...document.querySelectorAll(".hotkey-recorder kbd")].map((k) => k.textContent));

  it("refuses a bare letter and records Ctrl+Shift+1 by its keys, which then work desktop-wide", async () => {
    await s.run(() => document.querySelector('button[aria-label="Settings"]').click());
    await clickText(s, ".settings-sections button", "Halvex Agent");
    await clickText(s, "button.hotkey-recorder", "Click to set a shortcut");
    await waitForText(s, "Press keys…");

    // A letter on its own would vanish from everything the user types: it is explained, and the
    // recorder keeps listening.
    await pressChord(s, "a");
    await waitForText(s, "Add Ctrl, Alt or Shift: a key on its own would be taken from every program. Only F1–F24 may stand alone.");
    assert.equal(await s.run(() => document.querySelector(".hotkey-recorder").textContent), "Press keys… Esc to cancel");

    // Shift makes the 1 key type "!": the hotkey is still the key's own "1".
    await pressChord(s, CONTROL, SHIFT, "1");
    await s.waitFor((key) => (localStorage.getItem(key)?.includes('"agentHotkey":"CommandOrControl+Shift+1"') ? true : null), {}, STATE_KEY);
    assert.deepEqual(await caps(), ["Ctrl", "Shift", "1"]);
    assert.equal(await s.run(() => document.querySelector('[role="alert"]')), null);

    // The desktop reports the keys pressed anywhere. The bar lets go and takes the hotkey again
    // when it changes: a press in that instant is not seen, so the keys are pressed until one is.
    for (let i = 0; i < 40 && (await s.run(() => window.__hotkey.length)) === 0; i++) {
      execFileSync("xdotool", ["key", "ctrl+shift+1"]);
      await new Promise((r) => setTimeout(r, 250));
    }
    await s.waitFor(() => (window.__hotkey.length >= 2 ? true : null));
    assert.deepEqual((await s.run(() => window.__hotkey)).slice(0, 2), ["pressed", "released"]);
  });
});

describe("voice director", () => {
  let s;
  let project;
  before(async () => {
    const home = makeHome();
    project = mkdtempSync(join(tmpdir(), "halvex-director-"));
    // The director's own turn runs the stand-in; the panes' shells find no `claude`, so what the
    // director types lands in a real shell.
    s = await launch({ home, env: { HALVEX_CLAUDE_BIN: FAKE_CLAUDE, PATH: "/usr/bin:/bin", SHELL: "/bin/bash" } });
    await restoreState(s, {
      workspaces: [{ id: "ws_dir", name: "shop", path: project }],
      activeWorkspaceId: "ws_dir",
      settings: { reopenLastWorkspace: true, agentEnabled: true, agentSpeakReplies: false },
    });
  });
  after(async () => s?.close());

  it("opens two panes, lays them out and runs the typed commands, then reports the mission", async () => {
    const decision = {
      say: "On it.",
      actions: [
        { op: "open_terminal", handle: "api", name: "API", prompt: "echo director-api > api.txt" },
        { op: "open_terminal", handle: "web", name: "Web", prompt: "echo director-web\n> web.txt" },
      ],
      missionLabel: "Smoke test",
      layout: "columns",
      done: true,
    };
    const line = scenario(s.home, "director", ["out " + JSON.stringify({ type: "result", result: JSON.stringify(decision), session_id: "dir-1" })]);
    await sendTyped(s, line);
    await s.waitFor(() => (document.querySelectorAll(".grid-cell").length === 2 ? true : null), { timeout: 15000 });
    await waitForText(s, "Smoke test — running");
    const ids = await s.run(() => [...document.querySelectorAll(".grid-cell")].map((c) => c.getAttribute("data-terminal-id")));
    // "columns": the two panes side by side.
    const rects = await s.run(() => [...document.querySelectorAll(".grid-cell")].map((c) => c.getBoundingClientRect().toJSON()));
    assert.equal(Math.round(rects[0].top), Math.round(rects[1].top));
    assert.ok(rects[1].left >= rects[0].right - 1);

    // Each pane settles, then gets its command as one line and Enter, run by bash.
    await screenOf(s, ids[0], (t) => t.includes("echo director-api > api.txt"), 30000);
    await screenOf(s, ids[1], (t) => t.includes("echo director-web > web.txt"), 30000);
    for (const [file, text] of [
      ["api.txt", "director-api\n"],
      ["web.txt", "director-web\n"],
    ]) {
      const path = join(project, file);
      for (let i = 0; i < 300 && !(existsSync(path) && readFileSync(path, "utf8") === text); i++) await new Promise((r) => setTimeout(r, 100));
      assert.equal(readFileSync(path, "utf8"), text);
    }

    // Neither pane goes busy for long: the mission ends and is announced in the bar.
    await waitForText(s, "Smoke test — done — say “brief me” for the rundown", 30000);
    await s.waitFor(() => (document.querySelector(".agent-bar-reply")?.textContent === "Heads up — the Smoke test task just finished. Say the word for the rundown." ? true : null), { timeout: 15000 });
    assert.equal(await barText(s), "Heads up — the Smoke test task just finished. Say the word for the rundown.");
  });
});

describe("voice agent without the claude CLI", () => {
  let s;
  let project;
  const MISSING =
    "Couldn't find the `claude` CLI on your PATH. Install Claude Code and sign in, then restart Halvex Desktop (or set HALVEX_CLAUDE_BIN to its full path).";
  before(async () => {
    project = mkdtempSync(join(tmpdir(), "halvex-no-cli-"));
    // No `claude` anywhere: the variable is blank and PATH holds only the system folders.
    s = await launch({ home: makeHome(), env: { HALVEX_CLAUDE_BIN: "", PATH: "/usr/bin:/bin" } });
  });
  after(async () => s?.close());

  const answeredWith = async (text) => {
    await s.waitFor((want) => (document.querySelector(".agent-bar-reply")?.textContent === want ? true : null), {}, text);
    assert.equal(await s.run(() => document.querySelector(".agent-bar-reply").classList.contains("is-error")), true);
    assert.equal(await s.run(() => document.querySelector('.agent-bar button[aria-label="Stop"]')), null);
  };

  it("answers a typed chat message with what is missing", async () => {
    await restoreState(s, { workspaces: [], activeWorkspaceId: null, settings: { agentEnabled: true, agentSpeakReplies: false } });
    await sendTyped(s, "hello?");
    await answeredWith(MISSING);
  });

  it("answers a typed message for the director with what is missing", async () => {
    await restoreState(s, {
      workspaces: [{ id: "ws_dir", name: "shop", path: project }],
      activeWorkspaceId: "ws_dir",
      settings: { agentEnabled: true, agentSpeakReplies: false, agentDirectorEnabled: true },
    });
    await sendTyped(s, "open two panes and run the tests");
    await answeredWith(MISSING);
  });
});
