// The voice agent's native core through the real bridge: its settings, a typed message answered
// by the stand-in `claude`, and the desktop-wide hotkey driven with real key events on the
// virtual X server.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { launch, makeHome, rejection, ROOT } from "../lib/driver.mjs";

const FAKE_CLAUDE = join(ROOT, "tests", "fixtures", "fakebin", "claude");
const EVENTS = ["agent://state", "agent://stt-final", "agent://reply-delta", "agent://reply-done", "agent://error", "agent://hotkey"];

const assistant = (text) => JSON.stringify({ type: "assistant", message: { content: [{ type: "text", text }] } });

describe("voice agent", () => {
  let s;
  let logDir;
  before(async () => {
    const home = makeHome();
    logDir = join(home, "claude-log");
    s = await launch({ home, env: { HALVEX_CLAUDE_BIN: FAKE_CLAUDE, FAKE_CLAUDE_LOG: logDir } });
    await s.run(async (names) => {
      window.__agent = [];
      for (const name of names) {
        await window.__HALVEX_IPC__.listen(name, (e) => window.__agent.push([name, e.payload]));
      }
    }, EVENTS);
  });
  after(async () => s?.close());

  const events = () => s.run(() => window.__agent);
  const clearEvents = () => s.run(() => (window.__agent.length = 0));

  it("starts with the default settings and keeps what the page sends", async () => {
    const config = await s.run(() =>
      window.__HALVEX_IPC__.invoke("agent_get_config", {}).then((c) => ({ keys: Object.keys(c), c })),
    );
    assert.deepEqual(config.keys, ["enabled", "guidance", "model", "speakReplies", "voice", "speed", "listenMode", "vadSensitivity", "sttProvider", "groqApiKey"]);
    assert.deepEqual(config.c, {
      enabled: false,
      guidance:
        "You are Halvex, a friendly, concise voice assistant. Replies are spoken aloud, so keep them short and conversational — a sentence or two, no markdown, no lists, no code blocks unless explicitly asked. Get to the point.",
      model: "haiku",
      speakReplies: true,
      voice: "af_heart",
      speed: 1,
      listenMode: "toggle",
      vadSensitivity: 0.6,
      sttProvider: "local",
      groqApiKey: "",
    });
    const missing = await rejection(s.invoke("agent_set_config", { config: { enabled: true, guidance: "g" } }));
    assert.equal(missing, "invalid args `config` for command `agent_set_config`: missing field `model`");
    assert.equal((await s.invoke("agent_get_config")).model, "haiku");
  });

  it("answers a typed message through claude, streaming the reply", async () => {
    await clearEvents();
    const scenario = join(s.home, "reply-scenario");
    writeFileSync(scenario, ["out " + assistant("Hello there. "), "out " + assistant("How can I help?"), "result Hello there. How can I help?"].join("\n") + "\n");
    const config = { enabled: true, guidance: "Be brief.", model: "Sonnet 4.6", speakReplies: false, vadSensitivity: 0.37 };
    assert.equal(await s.invoke("agent_set_config", { config }), null);
    assert.equal((await s.invoke("agent_get_config")).vadSensitivity, 0.37);
    const message = `fake-claude: ${scenario}`;
    assert.equal(await s.invoke("agent_send_text", { text: message }), null);
    await s.waitFor(() => (window.__agent.some(([n, p]) => n === "agent://state" && p.state === "idle") ? true : null));
    assert.deepEqual(await events(), [
      ["agent://stt-final", message],
      ["agent://state", { state: "thinking", detail: null }],
      ["agent://reply-delta", "Hello there. "],
      ["agent://reply-delta", "How can I help?"],
      ["agent://reply-done", "Hello there. How can I help?"],
      ["agent://state", { state: "idle", detail: null }],
    ]);
    const [log] = readdirSync(logDir).filter((f) => f.endsWith(".json"));
    const call = JSON.parse(readFileSync(join(logDir, log), "utf8"));
    // Text that may come from any sound in the room never runs with every tool allowed.
    assert.deepEqual(call.argv, ["-p", "--output-format", "stream-json", "--verbose", "--model", "sonnet"]);
    assert.equal(call.stdin, `Be brief.\n\n${message}`);
  });

  it("reports the hotkey's press and release once per hold", async () => {
    assert.equal(await s.invoke("agent_set_hotkey", { accelerator: "CommandOrControl+Alt+K" }), null);
    await clearEvents();
    execFileSync("xdotool", ["keydown", "ctrl+alt+k"]);
    // Held long enough for the X server's auto-repeat to start.
    execFileSync("sleep", ["0.7"]);
    execFileSync("xdotool", ["keyup", "ctrl+alt+k"]);
    await s.waitFor(() => (window.__agent.length >= 2 ? true : null));
    assert.deepEqual(await events(), [
      ["agent://hotkey", "pressed"],
      ["agent://hotkey", "released"],
    ]);
  });

  it("keeps the working hotkey when a new one is refused", async () => {
    const unreadable = await rejection(s.invoke("agent_set_hotkey", { accelerator: "Ctrl+Bogus+" }));
    assert.match(unreadable, /^Invalid hotkey: /);
    // A letter on its own would be taken from every program the user types into.
    const bare = await rejection(s.invoke("agent_set_hotkey", { accelerator: "A" }));
    assert.equal(
      bare,
      "Couldn't register hotkey: a key without Ctrl, Alt, Shift or Super would be taken from every program (only F1-F24 may stand alone)",
    );
    await clearEvents();
    execFileSync("xdotool", ["key", "ctrl+alt+k"]);
    await s.waitFor(() => (window.__agent.length >= 2 ? true : null));
    assert.deepEqual(await events(), [
      ["agent://hotkey", "pressed"],
      ["agent://hotkey", "released"],
    ]);

    // The next one replaces it; the old one is let go.
    assert.equal(await s.invoke("agent_set_hotkey", { accelerator: "Shift+F7" }), null);
    await clearEvents();
    execFileSync("xdotool", ["key", "ctrl+alt+k"]);
    // Two presses of the new one afterwards: once both are reported, the earlier key press has
    // been seen, and ignored.
    execFileSync("xdotool", ["key", "shift+F7"]);
    execFileSync("xdotool", ["key", "shift+F7"]);
    await s.waitFor(() => (window.__agent.length >= 4 ? true : null));
    assert.deepEqual(await events(), [
      ["agent://hotkey", "pressed"],
      ["agent://hotkey", "released"],
      ["agent://hotkey", "pressed"],
      ["agent://hotkey", "released"],
    ]);
    assert.equal(await s.invoke("agent_set_hotkey", { accelerator: null }), null);
  });
});
