// Code blocks and tables scroll sideways when they are wider than the text around them. A box that
// can scroll is a layer of its own for the page's layout and painting, and a long reply holds
// thousands of short code blocks that never scroll: only the blocks that are wider than their room
// become scrollable. They are checked once laid out, before the frame that shows them is painted
// (a resize observer's first report), and again whenever the width of the text changes.

/** The blocks that may be wider than the text: code blocks and tables. */
export const SIDEWAYS_BLOCK = "md-sideways";
/** A block wider than its room, which scrolls. */
export const WIDE_BLOCK = "md-wide";

/**
 * Marks the blocks in `hosts` whose content is wider than their room and unmarks those that fit
 * again. All widths of all hosts are read before any class changes, so a resize that reports many
 * replies at once lays the page out once, not once per reply.
 */
export function markWideBlocks(...hosts: Element[]): void {
  const blocks = hosts.flatMap((host) => [...host.getElementsByClassName(SIDEWAYS_BLOCK)] as HTMLElement[]);
  if (blocks.length === 0) return;
  // Every block of a kind has the same padding: read once per kind.
  const paddings = new Map<string, number>();
  const paddingOf = (block: HTMLElement) => {
    let padding = paddings.get(block.tagName);
    if (padding === undefined) {
      const style = getComputedStyle(block);
      padding = (parseFloat(style.paddingLeft) || 0) + (parseFloat(style.paddingRight) || 0);
      paddings.set(block.tagName, padding);
    }
    return padding;
  };
  // The content is the block's one child (a code block's text, a table); its width does not
  // depend on whether the block scrolls. Whole pixels, as the block's own width is read.
  const wide = blocks.map((block) => {
    const content = block.firstElementChild as HTMLElement | null;
    return content !== null && content.offsetWidth > block.clientWidth - paddingOf(block);
  });
  blocks.forEach((block, i) => {
    if (block.classList.contains(WIDE_BLOCK) !== wide[i]) block.classList.toggle(WIDE_BLOCK, wide[i]);
  });
}

let observer: ResizeObserver | null = null;

/**
 * Keeps the sideways blocks of `host` scrollable exactly when they are wide, from its next frame
 * on; returns the function that stops it. A host without such blocks is not watched.
 */
export function watchWideBlocks(host: Element): (() => void) | undefined {
  if (host.getElementsByClassName(SIDEWAYS_BLOCK).length === 0 || typeof ResizeObserver === "undefined") return undefined;
  observer ??= new ResizeObserver((entries) => {
    markWideBlocks(...entries.map((entry) => entry.target));
  });
  const watching = observer;
  watching.observe(host);
  return () => watching.unobserve(host);
}
