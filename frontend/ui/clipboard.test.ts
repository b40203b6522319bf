import { afterEach, describe, expect, it } from "vitest";
import { installFakeBridge, type FakeBridge } from "../platform/fake-bridge";
import { webClipboard } from "../test/setup";
import { copyText, readClipboardKind, readClipboardText, writeClipboardImage } from "./clipboard";

const fail = () => {
  throw "clipboard unavailable";
};

describe("clipboard functions", () => {
  let fake: FakeBridge;
  afterEach(() => fake.uninstall());

  it("copies through the plugin when it works", async () => {
    fake = installFakeBridge({ "plugin:clipboard-manager|write_text": () => null });
    await copyText("abc");
    expect(fake.calls).toEqual([{ cmd: "plugin:clipboard-manager|write_text", args: { text: "abc" } }]);
    expect(webClipboard.text).toBe("");
  });

  it("falls back to the web view's clipboard, and ignores an empty text", async () => {
    fake = installFakeBridge({ "plugin:clipboard-manager|write_text": fail });
    await copyText("");
    expect(fake.calls).toEqual([]);
    await copyText("abc");
    expect(webClipboard.text).toBe("abc");
  });

  it.each([
    ["the plugin's text", () => "from plugin", "web", "from plugin"],
    ["the plugin's empty text without asking the web view", () => "", "web", ""],
    ["the web view's text when the plugin fails", fail, "web", "web"],
  ])("reads %s", async (_label, handler, web, expected) => {
    webClipboard.text = web;
    fake = installFakeBridge({ "plugin:clipboard-manager|read_text": handler });
    await expect(readClipboardText()).resolves.toBe(expected);
  });

  it("reads the empty text when both clipboards fail", async () => {
    fake = installFakeBridge({ "plugin:clipboard-manager|read_text": fail });
    const original = navigator.clipboard.readText;
    navigator.clipboard.readText = () => Promise.reject(new Error("denied"));
    try {
      await expect(readClipboardText()).resolves.toBe("");
    } finally {
      navigator.clipboard.readText = original;
    }
  });

  it.each([
    ["text", () => "hello", () => ({ width: 1, height: 1, rid: 1 }), { kind: "text", text: "hello" }, 0],
    ["an image and no text", () => "", () => ({ width: 2, height: 2, rid: 4 }), { kind: "image" }, 1],
    ["nothing", () => "", fail, { kind: "empty" }, 0],
  ])("tells the kind of clipboard holding %s", async (_label, text, image, expected, closes) => {
    fake = installFakeBridge({
      "plugin:clipboard-manager|read_text": text,
      "plugin:clipboard-manager|read_image": image,
      "plugin:resources|close": () => null,
    });
    await expect(readClipboardKind()).resolves.toEqual(expected);
    expect(fake.calls.filter((c) => c.cmd === "plugin:resources|close")).toHaveLength(closes);
  });

  it("writes an image through the plugin", async () => {
    fake = installFakeBridge({ "plugin:clipboard-manager|write_image": () => null });
    await writeClipboardImage([1, 2, 3, 4], 1, 1);
    expect(fake.calls[0]).toEqual({ cmd: "plugin:clipboard-manager|write_image", args: { width: 1, height: 1, rgba: [1, 2, 3, 4] } });
  });
});
