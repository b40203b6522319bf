import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { markWideBlocks, noteCodeColumns, WIDE_BLOCK } from "./markdownWide";

// jsdom lays nothing out: each block is given the widths a layout would have. A table's width is
// its element's; a code block's text is measured through a range.
const measured: string[] = [];
const rangeWidth = new Map<string, number>();
const boundingRect = Range.prototype.getBoundingClientRect;
beforeAll(() => {
  Range.prototype.getBoundingClientRect = function (this: Range) {
    const text = this.startContainer.textContent ?? "";
    measured.push(text);
    return { width: rangeWidth.get(text) ?? 0 } as DOMRect;
  };
});
afterAll(() => {
  Range.prototype.getBoundingClientRect = boundingRect;
});
afterEach(() => {
  measured.length = 0;
  rangeWidth.clear();
});

function tableBlock(room: number, contentWidth: number, wide: boolean): HTMLElement {
  const wrap = document.createElement("div");
  if (wide) wrap.className = WIDE_BLOCK;
  Object.defineProperty(wrap, "clientWidth", { value: room });
  const table = wrap.appendChild(document.createElement("table"));
  Object.defineProperty(table, "offsetWidth", { value: contentWidth, configurable: true });
  return wrap;
}

function codeBlock(room: number, text: string, width: number, wide = false): HTMLElement {
  const pre = document.createElement("pre");
  if (wide) pre.className = WIDE_BLOCK;
  pre.style.padding = "8px 10px";
  pre.style.fontSize = "12px";
  Object.defineProperty(pre, "clientWidth", { value: room });
  pre.textContent = text;
  noteCodeColumns(pre, text);
  rangeWidth.set(text, width);
  return pre;
}

describe("markWideBlocks", () => {
  const tables: [string, number, number, boolean, boolean][] = [
    ["a table within its room stays a plain box", 300, 300, false, false],
    ["a table one pixel wider scrolls", 300, 301, false, true],
    ["a scrolling table that fits again stops scrolling", 300, 200, true, false],
    ["a scrolling table still too wide keeps scrolling", 300, 400, true, true],
  ];
  it.each(tables)("%s", (_name, room, content, wideBefore, wideAfter) => {
    const wrap = tableBlock(room, content, wideBefore);
    markWideBlocks([wrap]);
    expect(wrap.classList.contains(WIDE_BLOCK)).toBe(wideAfter);
  });

  // [name, room, text, measured width, wide before, wide after, measured?]
  const code: [string, number, string, number, boolean, boolean, boolean][] = [
    ["short plain text fits without being measured", 300, "const x = 1;", 87, false, false, false],
    ["short plain text unmarks a block that scrolled at a narrower width", 300, "const x = 1;", 87, true, false, false],
    ["text within the padding box stays a plain box", 300, "x".repeat(39), 280, false, false, true],
    ["text reaching into the end padding scrolls", 300, "x".repeat(39), 281, false, true, true],
    ["a tab counts as a full tab stop", 300, "\t".repeat(5), 240, false, false, true],
    ["text beyond plain ASCII is always measured", 300, "é", 700, false, true, true],
  ];
  it.each(code)("%s", (_name, room, text, width, wideBefore, wideAfter, read) => {
    const pre = codeBlock(room, text, width, wideBefore);
    markWideBlocks([pre]);
    expect(pre.classList.contains(WIDE_BLOCK)).toBe(wideAfter);
    expect(measured).toEqual(read ? [text] : []);
  });

  it("reads every host's widths before marking any", () => {
    const steps: string[] = [];
    const replies = [
      [300, 900, false],
      [300, 100, true],
    ].map(([room, content, wide]) => {
      const wrap = tableBlock(room as number, 0, wide as boolean);
      Object.defineProperty(wrap.firstElementChild, "offsetWidth", { get: () => (steps.push("read"), content) });
      const toggle = wrap.classList.toggle.bind(wrap.classList);
      wrap.classList.toggle = (name: string, force?: boolean) => (steps.push("mark"), toggle(name, force));
      return [wrap];
    });
    markWideBlocks(...replies);
    expect(replies.map(([wrap]) => wrap.classList.contains(WIDE_BLOCK))).toEqual([true, false]);
    expect(steps).toEqual(["read", "read", "mark", "mark"]);
  });
});
