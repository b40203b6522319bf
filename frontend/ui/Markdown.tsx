import { memo, useLayoutEffect, useRef } from "react";
import { parseMarkdown } from "./markdown";
import { markdownFragment } from "./markdownDom";
import { watchWideBlocks } from "./markdownWide";
import "./markdown.css";

export interface MarkdownProps {
  text: string;
  /** Names highlighted when written with a leading "@". */
  mentions?: readonly string[];
  /** Classes of a caller's own that the block also carries, so a row needs no box around it. */
  className?: string;
  "data-kind"?: string;
}

/**
 * Renders agent prose and release notes. Elements are built from the parsed tree, never from
 * HTML text, so nothing written by a model or stored on disk can add markup, links or script.
 * They are built directly rather than by React (a 1 MB reply is tens of thousands of elements
 * that never change), before the frame that shows them. A parent's render leaves it alone unless
 * its text or mentions changed. A row of a long transcript is the block itself rather than a box
 * around it: every extra box is laid out and painted once per row.
 */
export const Markdown = memo(function Markdown({ text, mentions, className, "data-kind": kind }: MarkdownProps) {
  const host = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const el = host.current;
    if (!el) return undefined;
    // The parsed tree is dropped once the elements are built: kept, a long reply's hundreds of
    // thousands of records would be traced by every garbage collection for as long as it shows.
    const sideways: HTMLElement[] = [];
    el.replaceChildren(markdownFragment(parseMarkdown(text, mentions), sideways));
    return sideways.length > 0 ? watchWideBlocks(el, sideways) : undefined;
  }, [text, mentions]);
  return <div className={className ? `${className} md` : "md"} data-kind={kind} ref={host} />;
});
