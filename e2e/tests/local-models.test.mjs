// The one-shot model commands through the real bridge against a loopback model server.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { launch, rejection } from "../lib/driver.mjs";
import { startModelServer, textReply } from "../lib/model-server.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

describe("AI machine commands", () => {
  let s;
  let server;
  before(async () => {
    server = await startModelServer();
    s = await launch();
  });
  after(async () => {
    await s?.close();
    await server?.stop();
  });

  it("lists a machine's models and says why it cannot", async () => {
    await server.models({
      data: [
        { id: "a", meta: { n_ctx: 8192 }, status: { value: "loaded" } },
        { id: "b", status: { failed: true } },
      ],
    });
    assert.deepEqual(await s.invoke("local_models", { endpoint: ` ${server.url}/v1/ ` }), {
      models: ["a", "b"],
      context: null,
      details: [
        { id: "a", status: "loaded", context: 8192 },
        { id: "b", status: "failed", context: null },
      ],
    });
    assert.equal(
      await rejection(s.invoke("local_models", { endpoint: `${server.url}/v1/chat` })),
      "Use an http:// or https:// server address, optionally ending in /v1.",
    );
    await server.token("secret");
    const refused = await rejection(s.invoke("local_models", { endpoint: server.url, token: "wrong" }));
    assert.match(refused, /^Could not read the model catalog: HTTP status 401 Unauthorized/);
    assert.equal((await s.invoke("local_models", { endpoint: server.url, token: "secret" })).models.length, 2);
    await server.token("");
    await server.models({ data: [{ id: "qwen3.8-27b", meta: { n_ctx: 32768 } }] });
  });

  it("answers one prompt with the options the model takes", async () => {
    await server.replies(textReply("  A short commit message.\n"));
    const answer = await s.invoke("local_complete", {
      endpoint: server.url.replace("http://", ""),
      model: " qwen3.8-27b ",
      system: "Write commit messages.",
      prompt: "diff --git a/x b/x",
      maxTokens: 100000,
      modelOptions: { thinking: false, temperature: 0.2 },
    });
    assert.equal(answer, "A short commit message.");
    const sent = (await server.requests()).at(-1).body;
    assert.deepEqual(sent.messages, [
      { role: "system", content: "Write commit messages." },
      { role: "user", content: "diff --git a/x b/x" },
    ]);
    assert.equal(sent.max_tokens, 16384);
    assert.equal(sent.temperature, 0.2);
    assert.deepEqual(sent.chat_template_kwargs, { enable_thinking: false });

    const base = { endpoint: server.url, model: "", system: "", prompt: "hi" };
    assert.equal(
      await rejection(s.invoke("local_complete", { ...base, modelOptions: { reasoningEffort: "high" } })),
      "This model does not support that reasoning effort setting.",
    );
    assert.equal(
      await rejection(s.invoke("local_complete", { ...base, modelOptions: { temp: 1 } })),
      "invalid args `modelOptions` for command `local_complete`: unknown field `temp`, expected one of " +
        "`temperature`, `maxTokens`, `reasoningEffort`, `thinking`",
    );
    assert.equal(await rejection(s.invoke("local_complete", { ...base, prompt: "  " })), "Nothing to send.");
    await server.replies({ status: 429, body: '{"error":"busy"}' });
    assert.equal(
      await rejection(s.invoke("local_complete", base)),
      'Model server returned 429 Too Many Requests: {"error":"busy"}',
    );
  });

  it("runs completions to one machine in turn while other commands go on", async () => {
    await server.replies([
      {
        frames: [
          'data: {"choices":[{"delta":{"content":"first"}}]}\n\n',
          { hold: true },
          "data: [DONE]\n\n",
        ],
      },
      textReply("second"),
    ]);
    const before = (await server.requests()).length;
    // Both completions and a model listing start in the page at once; the listing does not wait.
    const pending = s.run(async (url) => {
      const ipc = window.__HALVEX_IPC__;
      const order = [];
      const args = (endpoint, prompt) => ({ endpoint, model: "", system: "", prompt });
      const first = ipc.invoke("local_complete", args(url, "one")).then((v) => (order.push("first"), v));
      await new Promise((r) => setTimeout(r, 300));
      const second = ipc
        .invoke("local_complete", args(url.replace("http://", "") + "/v1/", "two"))
        .then((v) => (order.push("second"), v));
      const models = await ipc.invoke("local_models", { endpoint: url });
      order.push("models");
      return { first: await first, second: await second, models: models.models, order };
    }, server.url);

    // Wait until the listing went through while the first reply is held.
    let log;
    for (let i = 0; i < 200; i++) {
      log = (await server.requests()).slice(before);
      if (log.length >= 3) break;
      await sleep(25);
    }
    assert.deepEqual(
      log.map((r) => `${r.method} ${r.target}`),
      ["GET /v1/models", "POST /v1/chat/completions", "GET /v1/models"],
    );
    await sleep(300);
    assert.equal((await server.requests()).length - before, 3, "the second completion waits its turn");
    await server.release();

    const result = await pending;
    assert.deepEqual(result, { first: "first", second: "second", models: ["qwen3.8-27b"], order: ["models", "first", "second"] });
    log = (await server.requests()).slice(before);
    assert.equal(log.length, 5);
    assert.ok(log[3].startMs >= log[1].endMs, "the second completion started after the first reply ended");
  });
});
