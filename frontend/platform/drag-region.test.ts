import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installDragRegions } from "./drag-region";
import { installFakeBridge, type FakeBridge } from "./fake-bridge";

describe("drag regions", () => {
  let fake: FakeBridge;
  let stop: () => void;

  beforeEach(() => {
    fake = installFakeBridge({
      "plugin:window|start_dragging": () => null,
      "plugin:window|internal_toggle_maximize": () => null,
    });
    document.body.innerHTML = `
      <header data-drag-region id="bar">
        <span id="title">Title</span>
        <button id="btn"><svg id="glyph"></svg></button>
        <input id="field" />
        <div data-no-drag id="nodrag">x</div>
      </header>
      <div data-drag-region="false" id="off"><span id="off-child">x</span></div>
      <main id="content">text</main>`;
    stop = installDragRegions();
  });
  afterEach(() => {
    stop();
    fake.uninstall();
    document.body.innerHTML = "";
  });

  const press = (id: string, init: MouseEventInit = {}) => {
    const ev = new MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 0, detail: 1, ...init });
    document.getElementById(id)!.dispatchEvent(ev);
    return ev;
  };

  it.each([
    ["bar", {}, "plugin:window|start_dragging"],
    ["title", {}, "plugin:window|start_dragging"],
    ["title", { detail: 2 }, "plugin:window|internal_toggle_maximize"],
    ["title", { button: 2 }, null],
    ["btn", {}, null],
    ["glyph", {}, null],
    ["field", {}, null],
    ["nodrag", {}, null],
    ["off-child", {}, null],
    ["content", {}, null],
  ])("a press on #%s %j invokes %s", (id, init, expected) => {
    const ev = press(id, init);
    expect(fake.calls.map((c) => c.cmd)).toEqual(expected ? [expected] : []);
    expect(ev.defaultPrevented).toBe(expected !== null);
  });

  it("stops listening when uninstalled", () => {
    stop();
    press("bar");
    expect(fake.calls).toEqual([]);
  });
});
