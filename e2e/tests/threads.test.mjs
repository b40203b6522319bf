// Headless coding-agent runs through the real bridge: the application starts the stand-in
// `claude` (HALVEX_CLAUDE_BIN), forwards its stream-JSON lines as "thread://event" and ends each
// run with one done event after the run has left `thread_active`.
import assert from "node:assert/strict";
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { launch, makeHome, rejection, ROOT } from "../lib/driver.mjs";
import { startModelServer, textReply } from "../lib/model-server.mjs";

const FAKE_CLAUDE = join(ROOT, "tests", "fixtures", "fakebin", "claude");

describe("thread runs", () => {
  let s;
  let logDir;
  before(async () => {
    const home = makeHome();
    logDir = join(home, "claude-log");
    s = await launch({ home, env: { HALVEX_CLAUDE_BIN: FAKE_CLAUDE, FAKE_CLAUDE_LOG: logDir } });
    await s.run(async () => {
      window.__threads = { events: [] };
      await window.__HALVEX_IPC__.listen("thread://event", (e) => {
        // Key order is read here: values returned through the driver come back re-keyed.
        const event = { ...e.payload, keys: Object.keys(e.payload) };
        window.__threads.events.push(event);
        // What the registry lists as the done event arrives.
        if (event.kind === "done") {
          window.__HALVEX_IPC__.invoke("thread_active", {}).then((ids) => (event.activeAtDone = ids));
        }
      });
    });
  });
  after(async () => s?.close());

  const eventsOf = (runId) =>
    s.run((id) => window.__threads.events.filter((e) => e.runId === id), runId);
  const doneOf = async (runId) => {
    // Wrapped: the driver's wait takes a value with an `error` member for a failed attempt.
    const { event } = await s.waitFor(
      (id) => {
        const found = window.__threads.events.find((e) => e.runId === id && e.kind === "done" && e.activeAtDone);
        return found ? { event: found } : null;
      },
      {}, runId);
    const { keys, activeAtDone, ...done } = event;
    assert.ok(!activeAtDone.includes(runId), `${runId} still listed at its done event`);
    return done;
  };

  it("forwards the CLI's lines in order and ends with one done event", async () => {
    const project = join(s.home, "project");
    mkdirSync(project, { recursive: true });
    const runId = "th_e2e:1";
    const answer = await s.invoke("thread_run", {
      args: { runId, cwd: project, prompt: "Fix the bug.", permission: "plan", model: "sonnet" },
    });
    assert.equal(answer, null);
    const done = await doneOf(runId);
    assert.deepEqual(done, { runId, kind: "done", line: null, ok: true, cancelled: false, error: null });
    assert.deepEqual(await s.invoke("thread_active", {}), []);

    const events = await eventsOf(runId);
    assert.deepEqual(events.map((e) => e.kind), ["line", "line", "line", "line", "line", "done"]);
    assert.deepEqual(events.slice(0, 5).map((e) => e.line.type), ["system", "assistant", "assistant", "user", "result"]);
    for (const e of events) assert.deepEqual(e.keys, ["runId", "kind", "line", "ok", "cancelled", "error"]);
    assert.deepEqual(events[0], { runId, kind: "line", line: events[0].line, ok: null, cancelled: null, error: null, keys: events[0].keys });
    assert.equal(events[4].line.total_cost_usd, 0.0123);
    assert.equal(events[4].line.session_id, "fake-sess-1");

    const [log] = readdirSync(logDir).filter((f) => f.endsWith(".json"));
    const call = JSON.parse(readFileSync(join(logDir, log), "utf8"));
    assert.deepEqual(call.argv, ["-p", "--output-format", "stream-json", "--verbose", "--model", "sonnet", "--permission-mode", "plan"]);
    assert.equal(call.stdin, "Fix the bug.");
  });

  it("cancels a running thread and lists it until its done event", async () => {
    const runId = "th_e2e:2";
    await s.invoke("thread_run", { args: { runId, cwd: s.home, prompt: "fake-claude: slow" } });
    await s.waitFor((id) => (window.__threads.events.some((e) => e.runId === id) ? true : null), {}, runId);
    assert.deepEqual(await s.invoke("thread_active", {}), [runId]);
    assert.equal(await s.invoke("thread_cancel", { runId }), true);
    assert.equal(await s.invoke("thread_cancel", { runId: "th_unknown" }), false);
    const done = await doneOf(runId);
    assert.deepEqual(done, { runId, kind: "done", line: null, ok: false, cancelled: true, error: null });
    assert.deepEqual(await s.invoke("thread_active", {}), []);
  });

  it("streams a built-in agent run against an AI machine like a claude run", async () => {
    const server = await startModelServer();
    try {
      writeFileSync(join(s.home, "notes.txt"), "remember the milk\n");
      const call = { index: 0, id: "m1", type: "function", function: { name: "Read", arguments: '{"file_path":"notes.txt"}' } };
      await server.replies([
        { events: [{ choices: [{ index: 0, delta: { tool_calls: [call] }, finish_reason: "tool_calls" }] }] },
        textReply("The notes say to remember the milk."),
      ]);
      const runId = "th_e2e:3";
      const args = { runId, cwd: s.home, prompt: "What do my notes say?", engine: "local", endpoint: `${server.url}/v1` };
      assert.equal(await s.invoke("thread_run", { args }), null);
      const done = await doneOf(runId);
      assert.deepEqual(done, { runId, kind: "done", line: null, ok: true, cancelled: false, error: null });

      const events = await eventsOf(runId);
      const lines = events.filter((e) => e.kind === "line").map((e) => e.line);
      assert.deepEqual(lines[0], { type: "local_status", status: "Loading model / preparing response", model: "qwen3.8-27b" });
      const use = lines.find((l) => l.type === "assistant" && l.message.content[0].type === "tool_use").message.content[0];
      assert.equal(use.name, "Read");
      assert.deepEqual(use.input, { file_path: "notes.txt" });
      assert.match(use.id, /^local_\d+_\d+_1_0$/);
      const result = lines.find((l) => l.type === "user").message.content[0];
      assert.equal(result.tool_use_id, use.id);
      assert.equal(result.is_error, false);
      assert.match(result.content, /remember the milk/);
      const text = lines.filter((l) => l.delta).map((l) => l.message.content[0].text).join("");
      assert.equal(text, "The notes say to remember the milk.");
      assert.deepEqual(lines.at(-1), {
        type: "result",
        is_error: false,
        result: "The notes say to remember the milk.",
        total_cost_usd: 0,
        usage: { input_tokens: 12, output_tokens: 7 },
      });
      const chats = (await server.requests()).filter((r) => r.target === "/v1/chat/completions");
      assert.equal(chats.length, 2);
      assert.equal(chats[1].body.messages.at(-1).tool_call_id, use.id);
    } finally {
      await server.stop();
    }
  });

  it("answers refused runs with their sentence and sends nothing for them", async () => {
    const cases = [
      [{ runId: " ", cwd: s.home, prompt: "x" }, "Missing run id."],
      [{ runId: "r", cwd: s.home, prompt: " \n " }, "Write a message first."],
      [{ runId: "r", cwd: join(s.home, "gone"), prompt: "x" }, "That project folder no longer exists."],
      [{ runId: "r", cwd: s.home, prompt: "x", model: "a b" }, "That model name isn't valid."],
      [{ runId: "r", cwd: s.home, prompt: "x", engine: "local", endpoint: "  " },
        "No AI machine is set up yet — add one in Settings → AI Machines."],
      [{ cwd: s.home, prompt: "x" }, "invalid args `args` for command `thread_run`: missing field `runId`"],
    ];
    for (const [args, error] of cases) assert.equal(await rejection(s.invoke("thread_run", { args })), error);
    assert.deepEqual(await eventsOf("r"), []);
    assert.deepEqual(await s.invoke("thread_active", {}), []);
  });
});
