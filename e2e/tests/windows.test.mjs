// Windows, page policy, permissions and plugins of the real application.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { after, before, describe, it } from "node:test";
import { launch, rejection, webProcesses } from "../lib/driver.mjs";


describe("windows and permissions", () => {
  let s;
  let server;
  let base;
  before(async () => {
    server = createServer((req, res) => {
      if (req.url === "/redirect-out") {
        res.writeHead(302, { location: "https://example.com/" });
        return res.end();
      }
      if (req.url === "/redirect-in") {
        res.writeHead(302, { location: "/health" });
        return res.end();
      }
      if (req.url === "/redirect-scheme") {
        res.writeHead(302, { location: `https://127.0.0.1:${server.address().port}/health` });
        return res.end();
      }
      if (req.url === "/frame") {
        res.setHeader("content-type", "text/html");
        return res.end("<!doctype html><script>parent.postMessage('frame-loaded', '*')</script>");
      }
      res.setHeader("content-type", "application/json");
      res.end(JSON.stringify({ ok: true, path: req.url, method: req.method }));
    });
    await new Promise((r) => server.listen(0, "127.0.0.1", r));
    base = `http://127.0.0.1:${server.address().port}`;
    s = await launch();
  });
  after(async () => {
    await s?.close();
    server?.close();
  });

  it("serves pages with the policy header and assets without it", async () => {
    const heads = await s.run(async () => {
      const out = {};
      const script = [...document.scripts].find((x) => x.src)?.getAttribute("src");
      for (const path of ["/", "/settings", script]) {
        const r = await fetch(path);
        out[path] = { type: r.headers.get("content-type"), csp: r.headers.get("content-security-policy") };
      }
      return { out, script };
    });
    for (const page of ["/", "/settings"]) {
      assert.equal(heads.out[page].type, "text/html");
      assert.match(heads.out[page].csp, /^default-src 'self'; img-src .* frame-ancestors 'none'$/);
    }
    assert.equal(heads.out[heads.script].type, "text/javascript");
    assert.equal(heads.out[heads.script].csp, null);
  });

  it("lets main fetch loopback servers and refuses other hosts, also after a redirect", async () => {
    const r = await s.invoke("plugin:http|fetch", { url: `${base}/health`, method: "GET", headers: [], body: null });
    assert.equal(r.status, 200);
    assert.deepEqual(JSON.parse(r.body), { ok: true, path: "/health", method: "GET" });
    const followed = await s.invoke("plugin:http|fetch", { url: `${base}/redirect-in`, method: "GET", headers: [] });
    assert.equal(JSON.parse(followed.body).path, "/health");
    assert.equal(
      await rejection(s.invoke("plugin:http|fetch", { url: "https://example.com/", method: "GET", headers: [] })),
      "url not allowed on the configured scope: https://example.com/",
    );
    assert.equal(
      await rejection(s.invoke("plugin:http|fetch", { url: `${base}/redirect-out`, method: "GET", headers: [] })),
      "url not allowed on the configured scope: https://example.com/",
    );
    // Within the scope, but a redirect never changes the scheme.
    assert.equal(
      await rejection(s.invoke("plugin:http|fetch", { url: `${base}/redirect-scheme`, method: "GET", headers: [] })),
      `redirect to another scheme refused: https://127.0.0.1:${server.address().port}/health`,
    );
  });

  it("starts the snip window without its page and loads it when it is asked for", async () => {
    assert.equal(webProcesses(s.driver.proc.pid).length, 1, "one web process at start: the main window's");
    await s.switchTo("snip");
    try {
      assert.equal(await s.run(() => window.__HALVEX_INTERNALS__.metadata.currentWindow.label), "snip");
    } finally {
      await s.switchTo("main");
    }
  });

  it("keeps main from hiding itself and snip from the network", async () => {
    assert.equal(await rejection(s.invoke("plugin:window|hide")), "Command plugin:window|hide not allowed by ACL");
    await s.switchTo("snip");
    try {
      assert.equal(
        await rejection(s.invoke("plugin:http|fetch", { url: `${base}/health`, method: "GET", headers: [] })),
        "Command plugin:http|fetch not allowed by ACL",
      );
      assert.equal(await s.invoke("plugin:window|is_visible"), false);
      assert.equal(await s.invoke("plugin:window|hide"), null);
      // The application's own commands are open to both windows.
      assert.equal(await s.invoke("get_app_version"), "0.9.6");
    } finally {
      await s.switchTo("main");
    }
  });

  it("starts snip hidden and centred, without the application module", async () => {
    await s.switchTo("snip");
    try {
      // The module loader links a module's style sheet before the module runs, so the sheets in
      // the page tell which modules were loaded.
      const info = await s.run(() => ({
        label: window.__HALVEX_INTERNALS__.metadata.currentWindow.label,
        sheets: [...document.querySelectorAll("link[rel=stylesheet]")].map((l) => new URL(l.href).pathname),
      }));
      assert.equal(info.label, "snip");
      assert.ok(!info.sheets.some((m) => /\/App-[^/]*\.css$/.test(m)), info.sheets.join(", "));
      const size = await s.invoke("plugin:window|outer_size");
      const pos = await s.invoke("plugin:window|outer_position");
      assert.deepEqual(size, { width: 1160, height: 780 });
      // Xvfb's screen is 1600 x 1000 in the test runner.
      assert.deepEqual(pos, { x: (1600 - 1160) / 2, y: (1000 - 780) / 2 });
    } finally {
      await s.switchTo("main");
    }
    const main = await s.run(() =>
      [...document.querySelectorAll("link[rel=stylesheet]")].some((l) => /\/App-[^/]*\.css$/.test(new URL(l.href).pathname)),
    );
    assert.equal(main, true);
  });

  it("shows local servers in frames and blocks public sites", async () => {
    const result = await s.run(
      (b) =>
        new Promise((resolve) => {
          const out = { local: false, blocked: [] };
          window.addEventListener("message", (e) => e.data === "frame-loaded" && (out.local = true));
          document.addEventListener("securitypolicyviolation", (e) => out.blocked.push(e.blockedURI));
          for (const src of [`${b}/frame`, "https://example.com/"]) {
            const f = document.createElement("iframe");
            f.src = src;
            document.body.appendChild(f);
          }
          setTimeout(() => resolve(out), 2500);
        }),
      base,
    );
    assert.equal(result.local, true);
    assert.ok(result.blocked.some((u) => u.startsWith("https://example.com")), JSON.stringify(result));
  });

  it("round-trips clipboard text and images", async () => {
    await s.invoke("plugin:clipboard-manager|write_text", { text: "héllo ✓" });
    await s.switchTo("snip");
    try {
      assert.equal(await s.invoke("plugin:clipboard-manager|read_text"), "héllo ✓");
    } finally {
      await s.switchTo("main");
    }
    const rgba = [255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 10, 20, 30, 255];
    await s.invoke("plugin:clipboard-manager|write_image", { width: 2, height: 2, rgba });
    const image = await s.invoke("plugin:clipboard-manager|read_image");
    assert.deepEqual([image.width, image.height], [2, 2]);
    const bytes = await s.run(
      (rid) => window.__HALVEX_IPC__.invoke("plugin:image|rgba", { rid }).then((b) => Array.from(b)),
      image.rid,
    );
    assert.deepEqual(bytes, rgba);
    assert.equal(await s.invoke("plugin:resources|close", { rid: image.rid }), null);
    assert.equal(await rejection(s.invoke("plugin:image|size", { rid: image.rid })), "resource not found");
  });

  it("refuses opener URLs outside its scope", async () => {
    assert.equal(
      await rejection(s.invoke("plugin:opener|open_url", { url: "file:///etc/passwd" })),
      "Not allowed to open url file:///etc/passwd",
    );
  });
});

describe("secret store", () => {
  let s;
  before(async () => {
    s = await launch();
  });
  after(async () => s?.close());

  it("stores, reads and deletes a secret for main only", async () => {
    assert.equal(await s.invoke("plugin:secrets|set", { key: "groqApiKey", value: "gsk-test-123" }), null);
    assert.equal(await s.invoke("plugin:secrets|get", { key: "groqApiKey" }), "gsk-test-123");
    assert.equal(await s.invoke("plugin:secrets|delete", { key: "groqApiKey" }), null);
    assert.equal(await s.invoke("plugin:secrets|get", { key: "groqApiKey" }), null);
    await s.switchTo("snip");
    try {
      assert.equal(
        await rejection(s.invoke("plugin:secrets|get", { key: "groqApiKey" })),
        "Command plugin:secrets|get not allowed by ACL",
      );
    } finally {
      await s.switchTo("main");
    }
  });
});
