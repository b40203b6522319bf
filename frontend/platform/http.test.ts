import { afterEach, describe, expect, it } from "vitest";
import { installFakeBridge, type FakeBridge } from "./fake-bridge";
import { fetch } from "./http";

describe("native HTTP fetch", () => {
  let fake: FakeBridge;
  afterEach(() => fake.uninstall());

  const answering = (answer: unknown) => {
    fake = installFakeBridge({ "plugin:http|fetch": () => answer });
  };

  it("sends method, headers, body and time limit, and builds a Response from the answer", async () => {
    answering({
      status: 201,
      statusText: "Created",
      headers: [
        ["content-type", "application/json"],
        ["x-a", "1"],
      ],
      body: '{"ok":true}',
    });
    const res = await fetch("http://127.0.0.1:5280/solo/lanes", {
      method: "post",
      headers: { "X-Halvex-Session-Token": "tok" },
      body: JSON.stringify({ a: 1 }),
      timeoutMs: 1500,
    });
    expect(fake.calls[0].args).toEqual({
      url: "http://127.0.0.1:5280/solo/lanes",
      method: "POST",
      headers: [["x-halvex-session-token", "tok"]],
      body: '{"a":1}',
      timeoutMs: 1500,
    });
    expect(res.status).toBe(201);
    expect(res.ok).toBe(true);
    expect(res.statusText).toBe("Created");
    expect(res.url).toBe("http://127.0.0.1:5280/solo/lanes");
    expect(res.headers.get("x-a")).toBe("1");
    await expect(res.json()).resolves.toEqual({ ok: true });
  });

  it("sends a GET without a body by default", async () => {
    answering({ status: 200, statusText: "OK", headers: [], body: "hi" });
    const res = await fetch(new URL("http://localhost:1/x"));
    expect(fake.calls[0].args).toEqual({ url: "http://localhost:1/x", method: "GET", headers: [], body: null });
    await expect(res.text()).resolves.toBe("hi");
  });

  it("reads a Request object", async () => {
    answering({ status: 200, headers: [], body: "" });
    await fetch(new Request("http://localhost:2/y", { method: "PUT", body: "payload", headers: { a: "b" } }));
    expect(fake.calls[0].args).toMatchObject({
      method: "PUT",
      body: "payload",
      headers: [
        ["a", "b"],
        ["content-type", "text/plain;charset=UTF-8"],
      ],
    });
  });

  it("encodes form parameters and names their type", async () => {
    answering({ status: 200, headers: [], body: "" });
    await fetch("http://localhost/f", { method: "POST", body: new URLSearchParams({ q: "a b" }) });
    expect(fake.calls[0].args).toMatchObject({
      body: "q=a+b",
      headers: [["content-type", "application/x-www-form-urlencoded;charset=UTF-8"]],
    });
  });

  it.each([[204], [304]])("gives status %s a null body", async (status) => {
    answering({ status, headers: [], body: "ignored" });
    const res = await fetch("http://localhost/n");
    expect(res.status).toBe(status);
    expect(res.body).toBeNull();
  });

  it("keeps a 500 answer as a response that is not ok", async () => {
    answering({ status: 500, statusText: "Internal\r\nServer Error", headers: [["bad header", "x"]], body: "oops" });
    const res = await fetch("http://localhost/e");
    expect(res.ok).toBe(false);
    expect(res.statusText).toBe("InternalServer Error");
    await expect(res.text()).resolves.toBe("oops");
  });

  it("rejects with the plugin's sentence when the address is outside the scope", async () => {
    fake = installFakeBridge({
      "plugin:http|fetch": (a) => {
        throw `url not allowed on the configured scope: ${String(a.url)}`;
      },
    });
    await expect(fetch("https://example.org/")).rejects.toBe("url not allowed on the configured scope: https://example.org/");
  });

  it.each([
    ["a GET with a body", "GET", "x", "A GET or HEAD request cannot have a body."],
    ["bytes that are not UTF-8", "POST", Uint8Array.from([0xff, 0xfe]), "The native HTTP client sends text bodies only."],
    ["form data", "POST", new FormData(), "The native HTTP client cannot send this kind of body."],
  ])("refuses %s", async (_label, method, body, text) => {
    answering({ status: 200, headers: [], body: "" });
    await expect(fetch("http://localhost/", { method, body: body as BodyInit })).rejects.toThrow(text);
    expect(fake.calls).toEqual([]);
  });

  it("sends UTF-8 bytes as text", async () => {
    answering({ status: 200, headers: [], body: "" });
    await fetch("http://localhost/", { method: "POST", body: new TextEncoder().encode("grüße") });
    expect(fake.calls[0].args.body).toBe("grüße");
  });

  it("rejects an unusable status", async () => {
    answering({ status: 0, headers: [], body: "" });
    await expect(fetch("http://localhost/")).rejects.toThrow("unusable status (0)");
  });

  it("rejects with an AbortError when the signal fires, before or during the call", async () => {
    let release!: (v: unknown) => void;
    fake = installFakeBridge({ "plugin:http|fetch": () => new Promise((r) => (release = r)) });
    const before = new AbortController();
    before.abort();
    await expect(fetch("http://localhost/", { signal: before.signal })).rejects.toMatchObject({ name: "AbortError" });
    expect(fake.calls).toEqual([]);

    const during = new AbortController();
    const pending = fetch("http://localhost/", { signal: during.signal });
    await Promise.resolve();
    during.abort();
    await expect(pending).rejects.toMatchObject({ name: "AbortError" });
    release({ status: 200, headers: [], body: "" });
  });
});
