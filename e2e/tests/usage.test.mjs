// usage_collect through the real bridge, on a private HOME with a small log tree.
import assert from "node:assert/strict";
import { appendFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, symlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { launch, rejection } from "../lib/driver.mjs";

const today = new Date().toISOString().slice(0, 10);

function assistant(model, id, requestId, usage) {
  return JSON.stringify({
    type: "assistant",
    message: { id, model, role: "assistant", usage },
    requestId,
    timestamp: `${today}T08:00:00.000Z`,
  });
}

describe("usage statistics", () => {
  let s;
  let log;
  before(async () => {
    const home = mkdtempSync(join(tmpdir(), "halvex-usage-e2e-"));
    const project = join(home, ".claude", "projects", "-home-dev-app");
    mkdirSync(project, { recursive: true });
    log = join(project, "session.jsonl");
    const opus = assistant("claude-opus-4-1-20250805", "msg_1", "req_1", {
      input_tokens: 100,
      output_tokens: 200,
      cache_creation_input_tokens: 1000,
      cache_read_input_tokens: 10000,
    });
    // The CLI logs one message per content block: the same message twice counts once.
    appendFileSync(log, `${opus}\n${opus}\n{"type":"user","message":{"role":"user","content":"hi"}}\n`);
    // A folder link back into the project: the walk must not go round it.
    symlinkSync(project, join(project, "again"));
    s = await launch({ home });
  });
  after(async () => s?.close());

  it("answers daily rows per model and keeps its cursors in the config folder", async () => {
    const rows = await s.invoke("usage_collect", {});
    assert.equal(rows.length, 1);
    // Key order is read inside the page: the driver's own transfer of objects does not keep it.
    const keys = await s.run(async () => Object.keys((await window.__HALVEX_IPC__.invoke("usage_collect", {}))[0]));
    assert.deepEqual(keys, [
      "day",
      "model",
      "inputTokens",
      "outputTokens",
      "cacheCreationTokens",
      "cacheReadTokens",
      "costUsd",
    ]);
    assert.deepEqual(
      { ...rows[0], costUsd: undefined },
      {
        day: today,
        model: "claude-opus-4-1-20250805",
        inputTokens: 100,
        outputTokens: 200,
        cacheCreationTokens: 1000,
        cacheReadTokens: 10000,
        costUsd: undefined,
      },
    );
    assert.ok(Math.abs(rows[0].costUsd - 0.01675) < 1e-12, String(rows[0].costUsd));

    const statePath = join(s.home, ".config", "com.halvex.desktop", "usage-state.json");
    assert.ok(existsSync(statePath));
    const state = JSON.parse(readFileSync(statePath, "utf8"));
    assert.deepEqual(Object.keys(state), ["cursors", "buckets"]);
    assert.deepEqual(Object.keys(state.cursors), [log]);
    assert.equal(state.cursors[log], readFileSync(log).length);
  });

  it("counts only what was appended since the last call", async () => {
    appendFileSync(log, `${assistant("claude-3-5-haiku-20241022", "msg_2", "req_2", { input_tokens: 1000000 })}\n`);
    appendFileSync(log, assistant("claude-3-5-haiku-20241022", "msg_3", "req_3", { input_tokens: 5 })); // no line feed yet
    const rows = await s.invoke("usage_collect", { windowDays: null });
    const byModel = Object.fromEntries(rows.map((r) => [r.model, r]));
    assert.equal(rows.length, 2);
    assert.equal(byModel["claude-opus-4-1-20250805"].inputTokens, 100);
    assert.equal(byModel["claude-3-5-haiku-20241022"].inputTokens, 1000000);
    assert.equal(byModel["claude-3-5-haiku-20241022"].costUsd, 1);

    appendFileSync(log, "\n");
    const later = await s.invoke("usage_collect", { windowDays: 1 });
    assert.equal(later.find((r) => r.model === "claude-3-5-haiku-20241022").inputTokens, 1000005);
  });

  it("refuses a window that is not a 32-bit count", async () => {
    assert.equal(
      await rejection(s.invoke("usage_collect", { windowDays: -1 })),
      "invalid args `windowDays` for command `usage_collect`: invalid value: integer `-1`, expected u32",
    );
    assert.equal(
      await rejection(s.invoke("usage_collect", { windowDays: "x" })),
      'invalid args `windowDays` for command `usage_collect`: invalid type: string "x", expected u32',
    );
  });
});
