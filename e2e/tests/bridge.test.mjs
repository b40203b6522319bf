// The application layer end to end: the page served from memory, invokes, events, frames.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { after, before, describe, it } from "node:test";
import { launch, makeHome, TEST_HOST_BINARY } from "../lib/driver.mjs";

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
