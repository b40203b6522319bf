// The application layer end to end: the page served from memory, invokes, events, frames.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { after, before, describe, it } from "node:test";
import { launch, makeHome, rejection, TEST_HOST_BINARY, webProcesses } from "../lib/driver.mjs";

describe("bridge (test host)", () => {
  let s;
  before(async () => {
    s = await launch({ binary: TEST_HOST_BINARY });
  });
  after(async () => s?.close());

  it("answers an invoke and rejects unknown commands with the plain error string", async () => {
    assert.equal(await s.invoke("ping"), "pong");
    const err = await s.run(() => window.__HALVEX_IPC__.invoke("nope").then(() => "resolved", (e) => e));
    assert.equal(err, "Command nope not found");
    assert.deepEqual(await s.invoke("plugin:test|echo", { value: { a: [1, "x"] } }), { a: [1, "x"] });
  });

  it("delivers raw byte answers as a Uint8Array", async () => {
    const out = await s.run(() =>
      window.__HALVEX_IPC__.invoke("plugin:test|bytes").then((b) => [b instanceof Uint8Array, Array.from(b)]),
    );
    assert.deepEqual(out, [true, [0, 1, 2, 250, 255]]);
  });

  it("refuses plugin commands that the window's list does not name", async () => {
    const err = await s.run(() => window.__HALVEX_IPC__.invoke("plugin:http|fetch", {}).catch((e) => e));
    assert.equal(err, "Command plugin:http|fetch not allowed by ACL");
  });

  it("answers an error when a command or a plugin throws, and keeps answering", async () => {
    assert.equal(await rejection(s.invoke("throw")), "throw failed: the test command threw");
    assert.equal(await rejection(s.invoke("plugin:test|throw")), "plugin:test|throw failed: the test plugin threw");
    assert.equal(await s.invoke("ping"), "pong");
  });

  it("delivers events from a native thread in emission order", async () => {
    const result = await s.run(async () => {
      const seen = [];
      const ipc = window.__HALVEX_IPC__;
      const off = await ipc.listen("test://order", (e) => seen.push(e.payload.seq));
      const done = new Promise((r) => ipc.listen("test://order-done", (e) => r(e.payload.count)));
      await ipc.invoke("plugin:test|burst", { event: "test://order", count: 5000 });
      const count = await done;
      off();
      return { count, seen: seen.length, ordered: seen.every((v, i) => v === i) };
    });
    assert.deepEqual(result, { count: 5000, seen: 5000, ordered: true });
  });

  it("hands a batch listener the events that arrive together in one call, every one in order", async () => {
    const result = await s.run(async () => {
      const seen = [];
      const plain = [];
      let calls = 0;
      const ipc = window.__HALVEX_IPC__;
      const off = await ipc.listenBatch("test://batch", (events) => {
        calls++;
        for (const e of events) seen.push(e.payload.seq);
      });
      const offPlain = await ipc.listen("test://batch", (e) => plain.push(e.payload.seq));
      const done = new Promise((r) => ipc.listen("test://batch-done", (e) => r(e.payload.count)));
      await ipc.invoke("plugin:test|burst", { event: "test://batch", count: 20000 });
      const count = await done;
      off();
      offPlain();
      const inOrder = (list) => list.length === count && list.every((v, i) => v === i);
      return { count, batched: inOrder(seen), plain: inOrder(plain), fewerCalls: calls < count };
    });
    assert.deepEqual(result, { count: 20000, batched: true, plain: true, fewerCalls: true });
  });

  it("gives an on-demand window its page on a wake event, and the event once the page listens", async () => {
    assert.equal(webProcesses(s.driver.proc.pid).length, 1, "only the main window has a page at start");
    const emit = (event, payload) => s.invoke("plugin:event|emit_to", { target: "later", event, payload });
    await emit("test://other", 0);
    await emit("test://wake", 1);
    await emit("test://wake", 2);
    for (const deadline = Date.now() + 15000; !(await s.trySwitchTo("later")); ) {
      if (Date.now() > deadline) throw new Error("the on-demand page did not load");
      await new Promise((r) => setTimeout(r, 100));
    }
    try {
      // The page listens well after the wake events were sent; they waited for it, in order.
      const woken = await s.run(
        () =>
          new Promise((resolve) => {
            const seen = [];
            window.__HALVEX_IPC__.listen("test://wake", (e) => {
              seen.push(e.payload);
              if (seen.length === 2) resolve(seen);
            });
          }),
      );
      assert.deepEqual(woken, [1, 2]);
      await s.run(async () => {
        window.__other = [];
        await window.__HALVEX_IPC__.listen("test://other", (e) => window.__other.push(e.payload));
      });
      assert.equal(await s.trySwitchTo("main"), true);
      await emit("test://other", 3);
      assert.equal(await s.trySwitchTo("later"), true);
      // Other events sent before the page listened were dropped, as for any page not listening.
      assert.deepEqual(await s.waitFor(() => (window.__other.length ? window.__other : null)), [3]);
    } finally {
      await s.switchTo("main");
    }
  });
});

describe("bridge (application)", () => {
  let s;
  let server;
  let port;
  before(async () => {
    // A local web page inside a frame (like the project dock's preview) must not reach commands,
    // neither through the page's bridge object nor by posting to the message handler itself.
    server = createServer((req, res) => {
      res.setHeader("content-type", "text/html");
      res.end(`<!doctype html><script>
        const report = (r) => parent.postMessage({ frameResult: r }, "*");
        const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.halvexIpc;
        if (window.__HALVEX_IPC__) report("bridge-visible");
        else if (!h) report("no-handler");
        else h.postMessage({ key: "guess", cmd: "get_home_dir", args: {} }).then(
          (v) => report("answered:" + v), (e) => report("rejected:" + e));
      </script>`);
    });
    await new Promise((r) => server.listen(0, "127.0.0.1", r));
    port = server.address().port;
    s = await launch();
  });
  after(async () => {
    await s?.close();
    server?.close();
  });

  it("serves the page from memory", async () => {
    const info = await s.run(() => ({ origin: location.origin, root: !!document.getElementById("root") }));
    assert.deepEqual(info, { origin: "halvex://localhost", root: true });
  });

  it("keeps a framed local page away from every command", async () => {
    const result = await s.run(
      (p) =>
        new Promise((resolve) => {
          window.addEventListener("message", (e) => e.data && e.data.frameResult && resolve(e.data.frameResult));
          const f = document.createElement("iframe");
          f.src = `http://127.0.0.1:${p}/`;
          document.body.appendChild(f);
          setTimeout(() => resolve("timeout"), 8000);
        }),
      port,
    );
    assert.ok(
      result === "no-handler" || result.startsWith("rejected:") || result.includes("IPC message refused"),
      `frame result: ${result}`,
    );
    assert.ok(!result.includes("/"), "the frame must not learn the home folder");
  });
});

describe("bridge (hostile messages)", () => {
  let s;
  before(async () => {
    s = await launch();
  });
  after(async () => s?.close());

  it("answers event plugin calls whose arguments are not an object with an error", async () => {
    const answers = await s.run(async () => {
      const out = [];
      for (const cmd of ["listen", "unlisten", "emit", "emit_to"]) {
        for (const args of [[], 5, "x", true, [{ event: "a://b" }]]) {
          out.push(await window.__HALVEX_IPC__.invoke(`plugin:event|${cmd}`, args).then(() => "resolved", (e) => e));
        }
      }
      return out;
    });
    assert.equal(answers.length, 20);
    for (const answer of answers) {
      assert.match(answer, /^invalid args `event` for command `plugin:event\|(listen|unlisten|emit|emit_to)`: missing required key event$/);
    }
    assert.equal(await s.invoke("get_app_version"), "0.9.6");
  });

  it("delivers answers in their record's key order", async () => {
    // Read in the page: the driver's own transport does not keep key order.
    const keys = await s.run(
      (cwd) =>
        window.__HALVEX_IPC__
          .invoke("project_run_check", { cwd, command: "exit 3", timeoutSecs: 5 })
          .then((run) => [Object.keys(run), run.code]),
      s.home,
    );
    assert.deepEqual(keys, [["ok", "code", "timedOut", "durationMs", "output"], 3]);
  });

  it("refuses a huge message without the key at once and keeps serving others", async () => {
    const out = await s.run(async () => {
      const channel = window.webkit.messageHandlers.halvexIpc;
      const big = "x".repeat(100 * 1000 * 1000);
      const refused = channel.postMessage({ cmd: "path_exists", args: { path: big } }).then(
        (v) => JSON.parse(v),
        (e) => String(e),
      );
      const home = window.__HALVEX_IPC__.invoke("get_home_dir");
      return { refused: await refused, home: typeof (await home) };
    });
    assert.deepEqual(out, { refused: { ok: false, error: "IPC message refused" }, home: "string" });
  });

  it("refuses a command name too long to be one without echoing it back", async () => {
    const err = await s.run(() =>
      window.__HALVEX_IPC__.invoke("x".repeat(1000 * 1000)).then(() => "resolved", (e) => e),
    );
    assert.equal(err, "IPC message refused");
    assert.equal(await s.invoke("get_app_version"), "0.9.6");
  });

  it("refuses arguments over the size cap with one sentence", async () => {
    const err = await s.run(() =>
      window.__HALVEX_IPC__.invoke("path_exists", { path: "x".repeat(91 * 1024 * 1024) }).then(() => "resolved", (e) => e),
    );
    assert.equal(err, "The message is too large (at most 90 MiB).");
  });

  it("answers deeply nested arguments with an error", async () => {
    const answers = await s.run(async () => {
      const nest = (depth) => {
        let deep = [];
        for (let i = 0; i < depth; i++) deep = [deep];
        return deep;
      };
      const out = [];
      for (const depth of [200, 50000]) {
        out.push(await window.__HALVEX_IPC__.invoke("path_exists", { path: nest(depth) }).then(() => "resolved", (e) => String(e)));
      }
      return out;
    });
    assert.equal(answers[0], "The arguments are nested too deeply (at most 128 levels).");
    // Too deep even to be written as JSON: the page's bridge answers before anything is sent.
    assert.equal(answers[1], "Maximum call stack size exceeded.");
    assert.equal(await s.invoke("get_app_version"), "0.9.6");
  });
});

describe("storage", () => {
  it("keeps local storage across a restart, shared by both windows", async () => {
    const home = makeHome();
    let s = await launch({ home });
    try {
      await s.run(() => localStorage.setItem("halvex.test.persist", "kept"));
      await s.switchTo("snip");
      // The two windows run in separate web processes; a write reaches the other one shortly after.
      const shared = await s
        .waitFor(() => localStorage.getItem("halvex.test.persist"), { timeout: 5000 })
        .catch(() => null);
      assert.equal(shared, "kept");
    } finally {
      await s.close();
    }
    s = await launch({ home });
    try {
      assert.equal(await s.run(() => localStorage.getItem("halvex.test.persist")), "kept");
    } finally {
      await s.close();
    }
  });
});
