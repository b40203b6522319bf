// The conversation of the built-in agent pane: a welcome while it is empty, then each turn's
// prompt, its streamed response (text and tool calls) and a result row once it ended.
import { useEffect, useState } from "react";
import { Icon } from "../../ui/Icon";
import { Markdown } from "../../ui/Markdown";
import { copyText } from "../../ui/clipboard";
import { formatElapsed, toolActivityLabel, type AssistantEntry, type LocalAgentTurn, type ToolEntry } from "../model/localAgentTurns";
import { modelLabel } from "../model/modelOptions";

export const SUGGESTIONS: readonly { label: string; text: string }[] = [
  { label: "Explore this project", text: "Give me a quick tour of this project's structure and how to run it." },
  { label: "Find a bug", text: "Inspect this project for a concrete bug and suggest a fix." },
  { label: "Run the tests", text: "Run the project's tests and summarize any failures." },
];

export function Welcome({ folder, ready, onSuggest }: { folder: string; ready: boolean; onSuggest(text: string): void }) {
  return (
    <div className="la-welcome">
      <div className="la-eyebrow">YOUR PROJECT. IN FLOW.</div>
      <h2>What are we building?</h2>
      <p>Explore the code, make a change, or chase down a bug.</p>
      <p className="la-dim">
        I'll work with you in <strong>{folder}</strong>
      </p>
      <div className="la-suggestions">
        {SUGGESTIONS.map((s) => (
          <button key={s.label} type="button" className="la-suggestion" disabled={!ready} onClick={() => onSuggest(s.text)}>
            {s.label}
          </button>
        ))}
      </div>
    </div>
  );
}

function CopyResponse({ text }: { text: string }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 1800);
    return () => clearTimeout(timer);
  }, [copied]);
  return (
    <button
      type="button"
      className="la-copy"
      aria-label="Copy response"
      title="Copy response"
      onClick={() => void copyText(text).then(() => setCopied(true))}
    >
      <Icon name={copied ? "check" : "copy"} size={13} />
      {copied ? "Copied" : null}
    </button>
  );
}

function AssistantBlock({ entry, streaming }: { entry: AssistantEntry; streaming: boolean }) {
  return (
    <div className="la-assistant">
      <Markdown text={entry.text} />
      {!streaming && <CopyResponse text={entry.text} />}
    </div>
  );
}

function toolTime(tool: ToolEntry, now: number): string {
  if (tool.status === "error") return "Failed";
  if (tool.status === "stopped") return "Interrupted";
  if (tool.status === "running") return "Running";
  return formatElapsed((tool.endedAt ?? now) - tool.startedAt);
}

function toolOutput(tool: ToolEntry): string {
  if (tool.status === "running") return "Waiting for output…";
  if (tool.output === undefined) return "No result received.";
  return tool.output === "" ? "Completed with no output." : tool.output;
}

function ToolRow({ tool, now }: { tool: ToolEntry; now: number }) {
  const [open, setOpen] = useState(false);
  const label = tool.status === "stopped" || tool.status === "error" ? tool.name : toolActivityLabel(tool.name, tool.status === "running");
  return (
    <div className={`la-tool is-${tool.status}`}>
      <button type="button" className="la-tool-head" aria-expanded={open} onClick={() => setOpen(!open)}>
        {tool.status === "running" ? (
          <span className="la-spinner" aria-hidden="true" />
        ) : (
          <Icon name={tool.status === "done" ? "check" : tool.status === "error" ? "close" : "stop"} size={13} />
        )}
        <span className="la-tool-label">{label}</span>
        <span className="la-tool-summary">{tool.summary}</span>
        <span className="la-tool-time">{toolTime(tool, now)}</span>
      </button>
      {open && (
        <div className="la-tool-body">
          <pre className="la-tool-output">{toolOutput(tool)}</pre>
          {tool.input !== "{}" && (
            <>
              <div className="la-tool-section">Input</div>
              <pre className="la-tool-input">{tool.input}</pre>
            </>
          )}
        </div>
      )}
    </div>
  );
}

const RESULT_TITLE = { done: "Finished", stopped: "Stopped", error: "Couldn't finish" } as const;

function ResultRow({ turn }: { turn: LocalAgentTurn }) {
  if (turn.status === "running") return null;
  const actions = turn.entries.filter((e) => e.kind === "tool").length;
  const parts = [RESULT_TITLE[turn.status], formatElapsed((turn.endedAt ?? turn.startedAt) - turn.startedAt)];
  if (actions > 0) parts.push(`${actions} ${actions === 1 ? "action" : "actions"}`);
  if (turn.outputTokens !== undefined) parts.push(`${turn.outputTokens} tokens out`);
  return (
    <>
      <div className={`la-result is-${turn.status}`}>{parts.join(" · ")}</div>
      {turn.status === "error" && turn.error && (
        <div className="la-alert" role="alert">
          {turn.error}
        </div>
      )}
    </>
  );
}

export function TurnView({ turn, now }: { turn: LocalAgentTurn; now: number }) {
  const last = turn.entries.length - 1;
  return (
    <article className="la-turn" data-status={turn.status}>
      <div className="la-prompt">{turn.prompt}</div>
      <div className="la-response">
        <div className="la-response-head">
          <span className="la-response-name">Halvex</span>
          <span className="la-dim">{turn.model ? modelLabel(turn.model) : "Local agent"}</span>
        </div>
        {turn.entries.map((entry, i) =>
          entry.kind === "assistant" ? (
            <AssistantBlock key={entry.id} entry={entry} streaming={turn.status === "running" && i === last} />
          ) : (
            <ToolRow key={entry.id} tool={entry} now={now} />
          ),
        )}
        <ResultRow turn={turn} />
      </div>
    </article>
  );
}
