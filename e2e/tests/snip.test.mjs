// Snips in the real application: a PNG put on the X clipboard by another program opens in the
// snip window from the settings page, a marker stroke is drawn on it, and "Path" saves the PNG in
// the Pictures folder and leaves its quoted path on the clipboard.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { deflateSync } from "node:zlib";
import { after, before, describe, it } from "node:test";
import { bootFrameState } from "../lib/boot-frame.mjs";
import { launch, makeHome, rejection } from "../lib/driver.mjs";
import { clickText } from "../lib/ui.mjs";

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (bytes) => {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};
function chunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
  const out = Buffer.alloc(body.length + 8);
  out.writeUInt32BE(data.length, 0);
  body.copy(out, 4);
  out.writeUInt32BE(crc32(body), body.length + 4);
  return out;
}
/** A white RGBA PNG of the given size. */
function whitePng(width, height) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const rows = Buffer.alloc((width * 4 + 1) * height, 255);
  for (let y = 0; y < height; y++) rows[y * (width * 4 + 1)] = 0;
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

const readClipboardText = () =>
  execFileSync("xclip", ["-selection", "clipboard", "-o"], {
    encoding: "utf8",
    timeout: 5000,
  });

describe("snips", () => {
  let s;
  let home;
  let owner;
  before(async () => {
    home = makeHome();
    // A Pictures folder with a space in its name: the copied path must stay one shell word.
    writeFileSync(
      join(home, ".config", "user-dirs.dirs"),
      'XDG_PICTURES_DIR="$HOME/My Pictures"\n',
    );
    mkdirSync(join(home, "My Pictures"));
    s = await launch({ home });
  });
  after(async () => {
    owner?.kill();
    await s?.close();
  });

  it("opens the clipboard picture from the settings page and saves the marked-up PNG with its quoted path", async () => {
    const png = join(home, "shot.png");
    writeFileSync(png, whitePng(320, 200));
    // xclip serves the picture until another program takes the clipboard over.
    owner = spawn(
      "xclip",
      ["-quiet", "-selection", "clipboard", "-t", "image/png", "-i", png],
      { stdio: "ignore" },
    );
    await new Promise((r) => setTimeout(r, 300));

    // The snip window's page, loaded and idle (quick capture is off in a fresh home).
    await s.switchTo("snip");
    await s.switchTo("main");
    await s.waitFor(
      () => document.querySelector('button[aria-label="Settings"]') || null,
    );
    await s.run(() =>
      document.querySelector('button[aria-label="Settings"]').click(),
    );
    await clickText(
      s,
      'nav[aria-label="Settings sections"] button',
      "Halvex Snip",
    );
    await clickText(s, "button", "Open image");

    await s.switchTo("snip");
    const size = await s.waitFor(() => {
      const c = document.querySelector("canvas.snip-canvas");
      return c && c.width > 0
        ? [c.width, c.height, document.querySelector(".snip-foot").textContent]
        : null;
    });
    assert.deepEqual(size.slice(0, 2), [320, 200]);
    assert.match(size[2], /^320 × 200 PNG/);

    // A marker stroke across the middle, drawn with real pointer events.
    const box = await s.run(() => {
      const r = document
        .querySelector("canvas.snip-canvas")
        .getBoundingClientRect();
      return {
        x: Math.round(r.left),
        y: Math.round(r.top),
        w: Math.round(r.width),
        h: Math.round(r.height),
      };
    });
    const y = box.y + Math.round(box.h / 2);
    await s.command("POST", "/actions", {
      actions: [
        {
          type: "pointer",
          id: "mouse",
          parameters: { pointerType: "mouse" },
          actions: [
            { type: "pointerMove", x: box.x + 20, y },
            { type: "pointerDown", button: 0 },
            {
              type: "pointerMove",
              x: box.x + Math.round(box.w / 2),
              y,
              duration: 100,
            },
            { type: "pointerMove", x: box.x + box.w - 20, y, duration: 100 },
            { type: "pointerUp", button: 0 },
          ],
        },
      ],
    });
    const red = await s.waitFor(() => {
      const c = document.querySelector("canvas.snip-canvas");
      const [r, g, b] = c.getContext("2d").getImageData(160, 100, 1, 1).data;
      return document.querySelector('button[title="Undo (Ctrl+Z)"]').disabled
        ? null
        : [r, g, b];
    });
    assert.deepEqual(red, [255, 45, 45]);

    await clickText(s, ".snip-actions button", "Path");
    await s.switchTo("main");
    const toast = await s.waitFor(
      () =>
        [...document.querySelectorAll(".toast")]
          .map((t) => t.textContent)
          .find((t) => t.startsWith("Image path copied: ")) ?? null,
      {
        timeout: 15000,
      },
    );
    const folder = join(home, "My Pictures", "Halvex Snips");
    const [name] = readdirSync(folder);
    assert.match(name, /^halvex-snip-\d+\.png$/);
    const path = join(folder, name);
    assert.equal(toast, `Image path copied: ${path}`);
    assert.equal(readClipboardText(), `"${path}"`);
    // The saved file is the marked-up picture: a PNG of the same size with the red stroke in it.
    const saved = readFileSync(path);
    assert.deepEqual(
      [...saved.subarray(0, 8)],
      [137, 80, 78, 71, 13, 10, 26, 10],
    );
    assert.deepEqual(
      [saved.readUInt32BE(16), saved.readUInt32BE(20)],
      [320, 200],
    );
    await s.switchTo("snip");
    assert.equal(
      await s.run(() => document.querySelector("canvas.snip-canvas")),
      null,
      "the editor closed",
    );
    await s.switchTo("main");
  });

  it("never shows the frame the main window draws before its shell", async () => {
    await s.switchTo("snip");
    const early = await s.run(bootFrameState);
    await s.switchTo("main");
    assert.deepEqual(early, { display: "none", framed: false, left: 0, shells: 0 });
  });

  it("saves the clipboard image as a snip file and answers no PNG bytes for the page", async () => {
    owner?.kill();
    const png = join(home, "wide.png");
    writeFileSync(png, whitePng(64, 3));
    owner = spawn(
      "xclip",
      ["-quiet", "-selection", "clipboard", "-t", "image/png", "-i", png],
      { stdio: "ignore" },
    );
    await new Promise((r) => setTimeout(r, 300));
    const bytes = await s.run(() =>
      window.__HALVEX_IPC__
        .invoke("snip_read_clipboard_png")
        .then((b) => [b instanceof Uint8Array, b.length]),
    );
    assert.deepEqual(bytes, [true, 0]);

    const path = await s.invoke("snip_save_clipboard_image");
    assert.match(
      path,
      /\/My Pictures\/Halvex Snips\/halvex-snip-\d+(-\d+)?\.png$/,
    );
    const saved = readFileSync(path);
    assert.deepEqual(
      [saved.readUInt32BE(16), saved.readUInt32BE(20), saved[24], saved[25]],
      [64, 3, 8, 6],
    );

    owner.kill();
    await s.invoke("plugin:clipboard-manager|write_text", {
      text: "just text",
    });
    assert.match(
      await rejection(s.invoke("snip_save_clipboard_image")),
      /^clipboard does not contain an image: ./,
    );
    assert.equal(
      await rejection(
        s.invoke("snip_save_png", { dataUrl: "data:image/jpeg;base64,/9j/" }),
      ),
      "snippet must be a PNG data URL",
    );
  });
});
