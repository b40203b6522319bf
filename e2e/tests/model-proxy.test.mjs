// The model proxy in the real application: the page points it at the default AI machine, a client
// gets the machine's streamed answer without its reasoning, and "LOCAL" panes show the thinking
// badge while the model reasons.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { connect } from "node:net";
import { after, before, describe, it } from "node:test";
import { launch, makeHome } from "../lib/driver.mjs";
import { startModelServer } from "../lib/model-server.mjs";

const STATE_KEY = "halvex.desktop.state.v1";

const chunk = (delta, finish = null) =>
  `data: ${JSON.stringify({ choices: [{ index: 0, delta, finish_reason: finish }] })}\n\n`;

describe("model proxy", () => {
  let s;
  let server;
  before(async () => {
    server = await startModelServer();
    s = await launch({ home: makeHome() });
  });
  after(async () => {
    await s?.close();
    await server?.stop();
  });

  it("forwards to the default AI machine without reasoning and lights the thinking badge", async () => {
    const proxy = await s.run(() => window.__HALVEX_MODEL_PROXY__);
    assert.match(proxy, /^http:\/\/127\.0\.0\.1:\d+$/);
    const before = await fetch(`${proxy}/v1/models`);
    assert.equal(before.status, 503);
    assert.equal(await before.text(), "reasoning proxy has no upstream configured yet");

    // A project whose board holds the built-in agent's cell, and a default machine.
    await s.waitFor((key) => (localStorage.getItem(key) ? true : null), {}, STATE_KEY);
    await s.run(
      (key, doc) => {
        localStorage.setItem(key, JSON.stringify(doc));
        location.reload();
      },
      STATE_KEY,
      {
        workspaces: [{ id: "ws_proxy", name: "proxy", path: "/tmp" }],
        activeWorkspaceId: "ws_proxy",
        settings: {
          reopenLastWorkspace: true,
          machines: [{ id: "machine_e2e", name: "box", endpoint: `${server.url}/v1/`, model: "qwen3.8-27b" }],
          defaultMachineId: "machine_e2e",
        },
        workspaceBoards: {
          ws_proxy: {
            layout: { kind: "leaf" },
            terminals: [{ name: "agent", slotId: "slot_a", command: "halvex://code-agent", profileTag: "LOCAL" }],
          },
        },
      },
    );
    await new Promise((r) => setTimeout(r, 500));
    await s.waitFor(() => (window.__HALVEX_IPC__ && document.querySelector(".grid-cell") ? true : null), {
      timeout: 20000,
    });
    // The page sets the upstream once it has read the machine.
    let models;
    for (let i = 0; i < 100; i++) {
      models = await fetch(`${proxy}/v1/models`);
      if (models.status !== 503) break;
      await models.text();
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.equal(models.status, 200);
    assert.equal((await models.json()).data[0].id, "qwen3.8-27b");

    await s.run(() => {
      window.__thinking = [];
      return window.__HALVEX_IPC__.listen("model://thinking", (e) => window.__thinking.push(e.payload.active));
    });
    await server.replies({
      frames: [
        chunk({ role: "assistant", reasoning_content: "Let me think" }),
        { hold: true },
        chunk({ content: "Hello", reasoning_content: "" }),
        chunk({}, "stop"),
        "data: [DONE]\n\n",
      ],
    });
    // fetch asks for compressed answers; the stream must still come through plain and rewritten.
    const answer = fetch(`${proxy}/v1/chat/completions`, {
      method: "POST",
      headers: { "content-type": "application/json", authorization: "Bearer t0k" },
      body: JSON.stringify({ model: "qwen3.8-27b", stream: true, messages: [{ role: "user", content: "hi" }] }),
    });
    await s.waitFor(
      () => document.querySelector('.grid-cell .cell-thinking[title="The model is reasoning"]') || null,
      { timeout: 10000 },
    );
    await server.release();
    const res = await answer;
    assert.equal(res.status, 200);
    assert.equal(res.headers.get("content-type"), "text/event-stream");
    assert.equal(res.headers.get("content-encoding"), null);
    assert.equal(
      await res.text(),
      "\n" + 'data: {"choices":[{"index":0,"delta":{"content":"Hello"},"finish_reason":null}]}\n\n\n' + chunk({}, "stop") + "data: [DONE]\n\n",
    );
    await s.waitFor(() => (document.querySelector(".cell-thinking") ? null : true), { timeout: 10000 });
    assert.deepEqual(await s.run(() => window.__thinking), [true, false]);

    // The machine's model list may be read meanwhile (the catalogue's checks); the proxied request is the chat.
    const seen = (await server.requests()).filter((r) => r.target === "/v1/chat/completions").at(-1);
    assert.ok(seen, "the chat request reached the machine");
    assert.equal(seen.headers.authorization, "Bearer t0k");
    assert.equal(seen.headers["accept-encoding"], undefined);
  });

  it("stays up and keeps answering while other local processes hold idle half requests", async () => {
    const proxy = await s.run(() => window.__HALVEX_MODEL_PROXY__);
    const port = Number(new URL(proxy).port);
    // The application's process (the proxy's listener is its own), held to the descriptor limit a
    // desktop session usually gives.
    const listing = execFileSync("ss", ["-Hltnp", `sport = :${port}`], { encoding: "utf8" });
    const pid = Number(/pid=(\d+)/.exec(listing)?.[1]);
    assert.ok(pid > 0, listing);
    execFileSync("prlimit", [`--pid=${pid}`, "--nofile=1024:"]);

    const half = `POST /v1/chat/completions HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nContent-Le`;
    const sockets = [];
    try {
      for (let i = 0; i < 1100; i++) {
        const socket = connect(port, "127.0.0.1");
        socket.on("error", () => {});
        socket.on("connect", () => socket.write(half));
        sockets.push(socket);
      }
      await Promise.all(sockets.map((socket) => new Promise((ok) => (socket.connecting ? socket.once("connect", ok).once("close", ok) : ok()))));

      const models = await fetch(`${proxy}/v1/models`);
      assert.equal(models.status, 200);
      assert.equal((await models.json()).data[0].id, "qwen3.8-27b");
      // The page and the native side still answer each other.
      const answered = await s.run(
        (upstream) => window.__HALVEX_IPC__.invoke("model_proxy_set_upstream", { upstream }).then(() => "ok"),
        server.url,
      );
      assert.equal(answered, "ok");
    } finally {
      for (const socket of sockets) socket.destroy();
    }
  });
});
