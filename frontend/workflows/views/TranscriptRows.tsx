// The rows of a transcript: the person's messages, the agent's text as Markdown, notices, proof
// runs and folded groups of tool calls. Rows are memoised on their items, so a streamed piece
// re-renders only the row it changed.
import { memo, useState } from "react";
import { Markdown } from "../../ui/Markdown";
import { classNames } from "../../ui/Button";
import type { ProofItem, ThreadItem, ToolItem } from "../model/thread";
import { durationText, toolGroupView } from "../model/transcriptView";

export type RowRender = (id: string) => void;

export const ItemRow = memo(function ItemRow({ item, onRender }: { item: Exclude<ThreadItem, ToolItem>; onRender?: RowRender }) {
  onRender?.(item.id);
  switch (item.kind) {
    case "user":
      return (
        <div className="thread-item thread-item-user" data-kind="user">
          <span className="thread-user-mark" aria-hidden>
            {"> "}
          </span>
          <span className="thread-user-text">{item.text}</span>
        </div>
      );
    case "assistant":
      return <Markdown className="thread-item thread-item-assistant" data-kind="assistant" text={item.text} />;
    case "notice":
      return (
        <div
          className={`thread-item thread-item-notice tone-${item.tone}`}
          data-kind="notice"
          role={item.tone === "error" ? "alert" : undefined}
        >
          {item.text}
        </div>
      );
    case "proof":
      return <ProofRow item={item} />;
    default:
      return null;
  }
});

function ProofRow({ item }: { item: ProofItem }) {
  // A failed proof starts open: its output is what the person needs next.
  const [open, setOpen] = useState(!item.ok);
  return (
    <div className={classNames("thread-item thread-item-proof", item.ok ? "is-ok" : "is-error")} data-kind="proof">
      <button type="button" className="thread-proof-head" aria-expanded={open} onClick={() => setOpen(!open)}>
        <span className="thread-proof-verdict">{item.ok ? "Proof passed" : "Proof failed"}</span>
        <code className="thread-proof-command">{item.command}</code>
        <span className="thread-proof-time">
          {item.timedOut ? "timed out · " : ""}
          {durationText(item.durationMs)}
        </span>
      </button>
      {open && <pre className="thread-proof-output">{item.output || "No output."}</pre>}
    </div>
  );
}

const ToolLine = memo(function ToolLine({ tool, running, onRender }: { tool: ToolItem; running: boolean; onRender?: RowRender }) {
  onRender?.(tool.id);
  const [open, setOpen] = useState(false);
  const waiting = tool.result === undefined;
  return (
    <div className={classNames("thread-item thread-item-tool", tool.isError && "is-error")} data-kind="tool">
      <button type="button" className="thread-tool-head" aria-expanded={open} onClick={() => setOpen(!open)}>
        <span className="thread-tool-name">{tool.name}</span>
        {tool.summary && <span className="thread-tool-summary">{tool.summary}</span>}
        {waiting && running && <span className="spinner thread-tool-spinner" aria-label="Running" />}
        {tool.isError && <span className="thread-tool-failed">failed</span>}
      </button>
      {open && (
        <pre className="thread-tool-result">{waiting ? "Waiting for the result…" : tool.result?.trim() ? tool.result : "No output."}</pre>
      )}
    </div>
  );
});

export const ToolGroup = memo(function ToolGroup({
  tools,
  running,
  onRender,
}: {
  tools: ToolItem[];
  running: boolean;
  onRender?: RowRender;
}) {
  const [expanded, setExpanded] = useState(false);
  const view = toolGroupView(tools, expanded);
  const canFold = expanded && tools.length > 4;
  return (
    <div className="thread-tool-group">
      {view.head.map((t) => (
        <ToolLine key={t.id} tool={t} running={running} onRender={onRender} />
      ))}
      {view.hidden > 0 && (
        <button type="button" className="thread-tool-more" onClick={() => setExpanded(true)}>
          {view.moreLabel}
          {view.hiddenFailed > 0 && <span className="thread-tool-more-failed">{`${view.hiddenFailed} failed`}</span>}
        </button>
      )}
      {view.tail.map((t) => (
        <ToolLine key={t.id} tool={t} running={running} onRender={onRender} />
      ))}
      {canFold && (
        <button type="button" className="thread-tool-more" onClick={() => setExpanded(false)}>
          Show fewer
        </button>
      )}
    </div>
  );
});
