import { afterEach, describe, expect, it } from "vitest";
import { readImage, readText, writeImage, writeText } from "./clipboard";
import { installFakeBridge, type FakeBridge } from "./fake-bridge";

describe("clipboard plugin", () => {
  let fake: FakeBridge;
  afterEach(() => fake.uninstall());

  it("reads and writes text", async () => {
    let stored = "";
    fake = installFakeBridge({
      "plugin:clipboard-manager|write_text": (a) => void (stored = String(a.text)),
      "plugin:clipboard-manager|read_text": () => stored,
    });
    await writeText("hello");
    await expect(readText()).resolves.toBe("hello");
  });

  it("reads an image's pixels and releases its resource", async () => {
    fake = installFakeBridge({
      "plugin:clipboard-manager|read_image": () => ({ width: 1, height: 1, rid: 7 }),
      "plugin:image|rgba": () => [1, 2, 3, 255],
      "plugin:resources|close": () => null,
    });
    const image = await readImage();
    expect([image.width, image.height]).toEqual([1, 1]);
    await expect(image.rgba()).resolves.toEqual(Uint8Array.from([1, 2, 3, 255]));
    await image.close();
    expect(fake.calls.slice(1)).toEqual([
      { cmd: "plugin:image|rgba", args: { rid: 7 } },
      { cmd: "plugin:resources|close", args: { rid: 7 } },
    ]);
  });

  it("writes an image as width, height and plain RGBA numbers", async () => {
    fake = installFakeBridge({ "plugin:clipboard-manager|write_image": () => null });
    await writeImage(Uint8Array.from([0, 0, 0, 255, 9, 9, 9, 255]), 2, 1);
    expect(fake.calls[0].args).toEqual({ width: 2, height: 1, rgba: [0, 0, 0, 255, 9, 9, 9, 255] });
  });

  it.each([
    [[0, 0, 0], 1, 1, "The image data does not match its size."],
    [[], 0, 0, "The image has no size."],
    [[0, 0, 0, 0], 1.5, 1, "The image has no size."],
  ])("refuses %j at %s x %s", async (rgba, w, h, text) => {
    fake = installFakeBridge();
    await expect(writeImage(rgba, w, h)).rejects.toBe(text);
    expect(fake.calls).toEqual([]);
  });
});
