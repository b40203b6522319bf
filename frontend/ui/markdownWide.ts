// Code blocks and tables scroll sideways when they are wider than the text around them. A box that
// can scroll is a layer of its own for the page's layout and painting, and a long reply holds
// thousands of short code blocks that never scroll: only the blocks that are wider than their room
// become scrollable. They are checked once laid out, before the frame that shows them is painted
// (a resize observer's first report), and again whenever the width of the text changes.

/** A block wider than its room, which scrolls. */
export const WIDE_BLOCK = "md-wide";

// For a code block of printable ASCII text: its longest line in characters, a tab counting as a
// full tab stop. A monospace face gives such characters about six tenths of its font size, so a
// block whose room holds a whole font size per character fits without its text being measured:
// thousands of short code blocks are decided from their own width alone.
const columns = new WeakMap<Element, number>();

/** Notes the longest line of a code block's text, when a bound can be put on its width. */
export function noteCodeColumns(block: Element, text: string): void {
  let longest = 0;
  let line = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 0x0a) {
      line = 0;
      continue;
    }
    if (c === 0x09) line += 8;
    else if (c >= 0x20 && c < 0x7f) line++;
    else return;
    if (line > longest) longest = line;
  }
  columns.set(block, longest);
}

let range: Range | null = null;

/** The width of a block's content in whole pixels: a table, or a code block's text. */
function contentWidth(block: HTMLElement): number {
  const content = block.firstElementChild as HTMLElement | null;
  if (content !== null) return content.offsetWidth;
  range ??= document.createRange();
  range.selectNodeContents(block);
  return Math.round(range.getBoundingClientRect().width);
}

/**
 * Marks the blocks whose content is wider than their room and unmarks those that fit again. All
 * widths of all groups are read before any class changes, so a resize that reports many replies at
 * once lays the page out once, not once per reply.
 */
export function markWideBlocks(...groups: (readonly HTMLElement[])[]): void {
  const blocks = groups.flat();
  if (blocks.length === 0) return;
  // Every block of a kind has the same padding and font size: read once per kind.
  const kinds = new Map<string, { padding: number; fontSize: number }>();
  const kindOf = (block: HTMLElement) => {
    let kind = kinds.get(block.tagName);
    if (kind === undefined) {
      const style = getComputedStyle(block);
      kind = {
        padding: (parseFloat(style.paddingLeft) || 0) + (parseFloat(style.paddingRight) || 0),
        fontSize: parseFloat(style.fontSize) || Infinity,
      };
      kinds.set(block.tagName, kind);
    }
    return kind;
  };
  // A content's width does not depend on whether its block scrolls.
  const wide = blocks.map((block) => {
    const kind = kindOf(block);
    const room = block.clientWidth - kind.padding;
    const longest = columns.get(block);
    if (longest !== undefined && longest * kind.fontSize <= room) return false;
    return contentWidth(block) > room;
  });
  blocks.forEach((block, i) => {
    if (block.classList.contains(WIDE_BLOCK) !== wide[i]) block.classList.toggle(WIDE_BLOCK, wide[i]);
  });
}

let observer: ResizeObserver | null = null;
// The sideways blocks of each watched host, as built: looking for them again walks every element
// of a long reply.
const watched = new WeakMap<Element, readonly HTMLElement[]>();

/**
 * Keeps `blocks`, the sideways blocks of `host`, scrollable exactly when they are wide, from its
 * next frame on; returns the function that stops it.
 */
export function watchWideBlocks(host: Element, blocks: readonly HTMLElement[]): () => void {
  if (typeof ResizeObserver === "undefined") return () => undefined;
  observer ??= new ResizeObserver((entries) => {
    markWideBlocks(...entries.map((entry) => watched.get(entry.target) ?? []));
  });
  const watching = observer;
  watched.set(host, blocks);
  watching.observe(host);
  return () => {
    watching.unobserve(host);
    watched.delete(host);
  };
}
