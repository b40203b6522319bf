// Headless coding-agent runs through the real bridge: the application starts the stand-in
// `claude` (HALVEX_CLAUDE_BIN), forwards its stream-JSON lines as "thread://event" and ends each
// run with one done event after the run has left `thread_active`.
import assert from "node:assert/strict";
import { mkdirSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { launch, makeHome, rejection, ROOT } from "../lib/driver.mjs";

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

  it("ends a built-in agent run with a done event that says the agent is not in this version", async () => {
    const runId = "th_e2e:3";
    const args = { runId, cwd: s.home, prompt: "Hi", engine: "local", endpoint: "http://127.0.0.1:9", model: "qwen/coder 7b" };
    assert.equal(await s.invoke("thread_run", { args }), null);
    const done = await doneOf(runId);
    assert.equal(done.ok, false);
    assert.equal(done.cancelled, false);
    assert.match(done.error, /^The built-in coding agent isn't available in this version yet/);
    assert.deepEqual((await eventsOf(runId)).map((e) => e.kind), ["done"]);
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
