// Builds the elements of parsed Markdown directly, for long agent replies and transcripts: React
// spends more on tens of thousands of elements that never change than building them costs. Only
// fixed tag names are created and every piece of text goes in as a text node, so no input can
// become markup, links or script.
import type { Block, Inline } from "./markdown";
import { noteCodeColumns } from "./markdownWide";

function element<K extends keyof HTMLElementTagNameMap>(tag: K, className?: string): HTMLElementTagNameMap[K] {
  const el = document.createElement(tag);
  if (className) el.className = className;
  return el;
}

// Text goes in as a string rather than a made text node: the page then keeps no script object for
// each of a long reply's text nodes, only for the elements.
function withText<E extends HTMLElement>(el: E, text: string): E {
  el.textContent = text;
  return el;
}

function appendInline(parent: HTMLElement, pieces: Inline[]): void {
  for (const piece of pieces) {
    switch (piece.kind) {
      case "code":
        parent.appendChild(withText(element("code", "md-inline-code"), piece.text));
        break;
      case "bold":
        parent.appendChild(withText(element("strong"), piece.text));
        break;
      case "italic":
        parent.appendChild(withText(element("em"), piece.text));
        break;
      case "mention":
        parent.appendChild(withText(element("span", "md-mention"), piece.text));
        break;
      default:
        parent.append(piece.text);
    }
  }
}

function tableRow(cellTag: "th" | "td", cells: Inline[][], table: Block & { kind: "table" }): HTMLTableRowElement {
  const tr = element("tr");
  cells.forEach((cell, c) => {
    const el = element(cellTag);
    const side = table.align[c];
    if (side) el.style.textAlign = side;
    appendInline(el, cell);
    tr.appendChild(el);
  });
  return tr;
}

function blockElement(block: Block): HTMLElement {
  switch (block.kind) {
    case "code": {
      // The text goes straight into the block, with no element of its own around it: one
      // element less for each of the thousands of code blocks a long reply can hold.
      const pre = withText(element("pre", "md-code"), block.text);
      noteCodeColumns(pre, block.text);
      return pre;
    }
    case "rule":
      return element("hr", "md-rule");
    case "heading": {
      const h = document.createElement(`h${Math.min(6, Math.max(1, block.level))}`);
      h.className = "md-heading";
      appendInline(h, block.content);
      return h;
    }
    case "table": {
      const wrap = element("div", "md-table-wrap");
      const table = element("table", "md-table");
      const head = element("thead");
      head.appendChild(tableRow("th", block.header, block));
      const body = element("tbody");
      for (const row of block.rows) body.appendChild(tableRow("td", row, block));
      table.append(head, body);
      wrap.appendChild(table);
      return wrap;
    }
    case "list": {
      const list = element(block.ordered ? "ol" : "ul", "md-list");
      for (const item of block.items) {
        const li = element("li");
        appendInline(li, item);
        list.appendChild(li);
      }
      return list;
    }
    case "paragraph": {
      // Only a paragraph written over several lines needs its line breaks kept: the rest lay out
      // as ordinary text.
      const lines = block.content.some((piece) => piece.text.includes("\n"));
      const p = element("p", lines ? "md-paragraph md-lines" : "md-paragraph");
      appendInline(p, block.content);
      return p;
    }
  }
}

/**
 * The elements of `blocks`, in a fragment to put into the page in one step. The code blocks and
 * tables among them are added to `sideways`, so they need not be looked for again.
 */
export function markdownFragment(blocks: Block[], sideways?: HTMLElement[]): DocumentFragment {
  const fragment = document.createDocumentFragment();
  for (const block of blocks) {
    const el = blockElement(block);
    if (sideways && (block.kind === "code" || block.kind === "table")) sideways.push(el);
    fragment.appendChild(el);
  }
  return fragment;
}
