import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeBridge, type FakeBridge } from "./fake-bridge";
import { installLinkOpener, openUrl, revealItemInDir } from "./opener";

describe("opener", () => {
  let fake: FakeBridge;
  let stop: () => void;
  beforeEach(() => {
    fake = installFakeBridge({ "plugin:opener|open_url": () => null, "plugin:opener|reveal_item_in_dir": () => null });
    stop = installLinkOpener();
  });
  afterEach(() => {
    stop();
    fake.uninstall();
    document.body.innerHTML = "";
  });

  it("wraps the two commands", async () => {
    await openUrl("https://a.example/");
    await revealItemInDir("/tmp/x");
    expect(fake.calls).toEqual([
      { cmd: "plugin:opener|open_url", args: { url: "https://a.example/" } },
      { cmd: "plugin:opener|reveal_item_in_dir", args: { path: "/tmp/x" } },
    ]);
  });

  it.each([
    ["https://a.example/x", "_blank", {}, "https://a.example/x"],
    ["http://a.example/", "", { ctrlKey: true }, "http://a.example/"],
    ["mailto:me@a.example", "", { shiftKey: true }, "mailto:me@a.example"],
    ["tel:+123", "_blank", {}, "tel:+123"],
    ["https://a.example/", "", {}, null],
    ["https://a.example/", "_blank", { button: 1 }, null],
    ["file:///etc/passwd", "_blank", {}, null],
    ["javascript:alert(1)", "_blank", {}, null],
  ])("a click on %s (target %j, %j) opens %s", (href, target, init, expected) => {
    document.body.innerHTML = `<a id="l" href="${href}" target="${target}"><span id="inner">go</span></a>`;
    const ev = new MouseEvent("click", { bubbles: true, cancelable: true, button: 0, ...init });
    document.getElementById("inner")!.dispatchEvent(ev);
    expect(fake.calls).toEqual(expected ? [{ cmd: "plugin:opener|open_url", args: { url: expected } }] : []);
    expect(ev.defaultPrevented).toBe(expected !== null);
  });
});
