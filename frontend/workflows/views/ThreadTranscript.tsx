// A thread's transcript: one row per item. Rows are memoised on their item, so a new streamed
// piece re-renders only the row it changed, however long the transcript is.
import { memo } from "react";
import { Markdown } from "../../shell/ui/Markdown";
import type { ThreadItem } from "../model/thread";

export interface TranscriptProps {
  items: readonly ThreadItem[];
  /** Called once per row render; lets a harness count renders. */
  onRowRender?: (id: string) => void;
}

const ItemRow = memo(function ItemRow({ item, onRender }: { item: ThreadItem; onRender?: (id: string) => void }) {
  onRender?.(item.id);
  switch (item.kind) {
    case "user":
      return (
        <div className="thread-item thread-item-user" data-kind="user">
          {item.text}
        </div>
      );
    case "assistant":
      return (
        <div className="thread-item thread-item-assistant" data-kind="assistant">
          <Markdown text={item.text} />
        </div>
      );
    case "tool":
      return (
        <div className={`thread-item thread-item-tool${item.isError ? " is-error" : ""}`} data-kind="tool" title={item.result ?? ""}>
          <span className="thread-tool-name">{item.name}</span>
          {item.summary && <span className="thread-tool-summary">{item.summary}</span>}
          {item.result === undefined && <span className="thread-tool-pending">running…</span>}
        </div>
      );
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
      return (
        <div className={`thread-item thread-item-proof ${item.ok ? "is-ok" : "is-error"}`} data-kind="proof">
          <span>{item.ok ? "Check passed" : item.timedOut ? "Check timed out" : "Check failed"}</span> <code>{item.command}</code>
          {!item.ok && item.output && <pre className="thread-proof-output">{item.output}</pre>}
        </div>
      );
    default:
      return null;
  }
});

export function ThreadTranscript({ items, onRowRender }: TranscriptProps) {
  return (
    <div className="thread-transcript" aria-live="polite">
      {items.map((item) => (
        <ItemRow key={item.id} item={item} onRender={onRowRender} />
      ))}
    </div>
  );
}
