import { memo, useLayoutEffect, useMemo, useRef } from "react";
import { parseMarkdown } from "./markdown";
import { markdownFragment } from "./markdownDom";
import "./markdown.css";

export interface MarkdownProps {
  text: string;
  /** Names highlighted when written with a leading "@". */
  mentions?: readonly string[];
}

/**
 * Renders agent prose and release notes. Elements are built from the parsed tree, never from
 * HTML text, so nothing written by a model or stored on disk can add markup, links or script.
 * They are built directly rather than by React (a 1 MB reply is tens of thousands of elements
 * that never change), before the frame that shows them. A parent's render leaves it alone unless
 * its text or mentions changed.
 */
export const Markdown = memo(function Markdown({ text, mentions }: MarkdownProps) {
  const blocks = useMemo(() => parseMarkdown(text, mentions), [text, mentions]);
  const host = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    host.current?.replaceChildren(markdownFragment(blocks));
  }, [blocks]);
  return <div className="md" ref={host} />;
});
