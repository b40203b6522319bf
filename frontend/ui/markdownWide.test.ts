import { describe, expect, it } from "vitest";
import { markWideBlocks, SIDEWAYS_BLOCK, WIDE_BLOCK } from "./markdownWide";

// jsdom lays nothing out: each block is given the widths a layout would have.
function block(room: number, contentWidth: number, wide: boolean): HTMLElement {
  const pre = document.createElement("pre");
  pre.className = wide ? `${SIDEWAYS_BLOCK} ${WIDE_BLOCK}` : SIDEWAYS_BLOCK;
  pre.style.padding = "8px 10px";
  Object.defineProperty(pre, "clientWidth", { value: room });
  const code = pre.appendChild(document.createElement("code"));
  Object.defineProperty(code, "offsetWidth", { value: contentWidth, configurable: true });
  return pre;
}

describe("markWideBlocks", () => {
  const cases: [string, number, number, boolean, boolean][] = [
    ["content within the padding box stays a plain box", 300, 280, false, false],
    ["content reaching into the end padding scrolls", 300, 281, false, true],
    ["content wider than the block scrolls", 300, 900, false, true],
    ["a scrolling block that fits again stops scrolling", 300, 200, true, false],
    ["a scrolling block still too wide keeps scrolling", 300, 400, true, true],
  ];
  it.each(cases)("%s", (_name, room, content, wideBefore, wideAfter) => {
    const host = document.createElement("div");
    const pre = host.appendChild(block(room, content, wideBefore));
    const plain = host.appendChild(document.createElement("p"));
    markWideBlocks(host);
    expect(pre.classList.contains(WIDE_BLOCK)).toBe(wideAfter);
    expect(plain.className).toBe("");
  });

  it("reads every host's widths before marking any", () => {
    const steps: string[] = [];
    const hosts = [
      [300, 900, false],
      [300, 100, true],
    ].map(([room, content, wide]) => {
      const host = document.createElement("div");
      const pre = host.appendChild(block(room as number, 0, wide as boolean));
      Object.defineProperty(pre.firstElementChild, "offsetWidth", { get: () => (steps.push("read"), content) });
      const toggle = pre.classList.toggle.bind(pre.classList);
      pre.classList.toggle = (name: string, force?: boolean) => (steps.push("mark"), toggle(name, force));
      return host;
    });
    markWideBlocks(...hosts);
    expect(hosts.map((host) => host.firstElementChild!.classList.contains(WIDE_BLOCK))).toEqual([true, false]);
    expect(steps).toEqual(["read", "read", "mark", "mark"]);
  });
});
