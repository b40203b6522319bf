import { createElement, Fragment, memo, useMemo, type ReactNode } from "react";
import { parseMarkdown, type Block, type Inline } from "./markdown";
import "./markdown.css";

export interface MarkdownProps {
  text: string;
  /** Names highlighted when written with a leading "@". */
  mentions?: readonly string[];
}

function renderInline(pieces: Inline[]): ReactNode[] {
  return pieces.map((piece, i) => {
    switch (piece.kind) {
      case "code":
        return (
          <code key={i} className="md-inline-code">
            {piece.text}
          </code>
        );
      case "bold":
        return <strong key={i}>{piece.text}</strong>;
      case "italic":
        return <em key={i}>{piece.text}</em>;
      case "mention":
        return (
          <span key={i} className="md-mention">
            {piece.text}
          </span>
        );
      default:
        return <Fragment key={i}>{piece.text}</Fragment>;
    }
  });
}

function renderBlock(block: Block, key: number): ReactNode {
  switch (block.kind) {
    case "code":
      return (
        <pre key={key} className="md-code">
          <code>{block.text}</code>
        </pre>
      );
    case "rule":
      return <hr key={key} className="md-rule" />;
    case "heading":
      return createElement(`h${block.level}`, { key, className: "md-heading" }, renderInline(block.content));
    case "table":
      return (
        <div key={key} className="md-table-wrap">
          <table className="md-table">
            <thead>
              <tr>
                {block.header.map((cell, c) => (
                  <th key={c} style={block.align[c] ? { textAlign: block.align[c]! } : undefined}>
                    {renderInline(cell)}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {block.rows.map((row, r) => (
                <tr key={r}>
                  {row.map((cell, c) => (
                    <td key={c} style={block.align[c] ? { textAlign: block.align[c]! } : undefined}>
                      {renderInline(cell)}
                    </td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      );
    case "list":
      return createElement(
        block.ordered ? "ol" : "ul",
        { key, className: "md-list" },
        block.items.map((item, i) => <li key={i}>{renderInline(item)}</li>),
      );
    case "paragraph":
      return (
        <p key={key} className="md-paragraph">
          {renderInline(block.content)}
        </p>
      );
  }
}

/**
 * Renders agent prose and release notes. Elements are built from the parsed tree, never from
 * HTML text, so nothing written by a model or stored on disk can add markup, links or script.
 * A parent's render leaves it alone unless its text or mentions changed: long replies are costly.
 */
export const Markdown = memo(function Markdown({ text, mentions }: MarkdownProps) {
  const blocks = useMemo(() => parseMarkdown(text, mentions), [text, mentions]);
  return <div className="md">{blocks.map(renderBlock)}</div>;
});
