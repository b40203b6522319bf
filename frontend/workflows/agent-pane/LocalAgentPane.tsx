// The built-in coding agent in a board cell: a chat whose messages each run one local agent turn
// in the project folder against the default AI machine. Its settings live in the cell's command;
// nothing of the conversation outlives the pane.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { Icon } from "../../ui/Icon";
import { usePoll } from "../../ui/usePoll";
import { formatElapsed, localAgentActivity } from "../model/localAgentTurns";
import type { LocalAgentPaneProps } from "../model/codeAgent";
import { reasoningKind, reasoningLevelFor } from "../model/modelOptions";
import { useModelCatalog } from "../useModelCatalog";
import { AgentControls } from "./AgentControls";
import { TurnView, Welcome } from "./AgentTranscript";
import { useLocalAgentSession } from "./useLocalAgentSession";
import "./local-agent.css";

/** Within this many pixels of the bottom the transcript keeps following new output. */
const FOLLOW_SLACK = 48;
const COMPOSER_MAX_HEIGHT = 160;

export function folderLabel(cwd: string): string {
  const last = cwd
    .replace(/[/\\]+$/, "")
    .split(/[/\\]/)
    .pop();
  return last || "Project";
}

export default function LocalAgentPane(props: LocalAgentPaneProps) {
  const { cwd, endpoint, machine, fontSize = 13 } = props;
  const modelInUse = props.model || machine?.model?.trim() || "";
  const reasoning = reasoningLevelFor(modelInUse, props.reasoning);
  const ready = endpoint.trim() !== "" && cwd !== "";
  const folder = folderLabel(cwd);
  const session = useLocalAgentSession({
    id: props.id,
    cwd,
    endpoint,
    machine,
    model: modelInUse,
    fullAccess: props.fullAccess,
    reasoning,
    checkCommand: props.checkCommand,
    ready,
    onPrompt: props.onPrompt,
    onBusy: props.onBusy,
  });
  const catalog = useModelCatalog(props.active, endpoint, machine?.token);
  const [draft, setDraft] = useState("");
  const [follow, setFollow] = useState(true);
  const [now, setNow] = useState(() => Date.now());
  const transcript = useRef<HTMLDivElement>(null);
  const composer = useRef<HTMLTextAreaElement>(null);
  const { turns, running } = session;
  const lastTurn = turns[turns.length - 1];

  // The board marks the cell running once the pane can take a message.
  const onReady = useRef(props.onReady);
  onReady.current = props.onReady;
  useEffect(() => {
    if (ready) onReady.current?.();
  }, [ready]);

  usePoll(() => setNow(Date.now()), 1000, { enabled: running });

  useLayoutEffect(() => {
    const el = transcript.current;
    if (el && follow) el.scrollTop = el.scrollHeight;
  }, [turns, follow]);

  useLayoutEffect(() => {
    const el = composer.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${Math.min(el.scrollHeight, COMPOSER_MAX_HEIGHT)}px`;
  }, [draft]);

  const send = () => {
    if (!session.send(draft)) return;
    setDraft("");
    setFollow(true);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.nativeEvent.isComposing) return;
    if (e.key === "Enter" && !e.shiftKey) {
      e.preventDefault();
      send();
    } else if (e.key === "Escape" && running) {
      e.preventDefault();
      e.stopPropagation();
      session.stop();
    }
  };

  const placeholder = !ready
    ? "Connect an AI machine in Settings…"
    : running
      ? "Draft your next message…"
      : "Ask for a change, a fix, or an explanation…";

  return (
    <div className="local-agent-pane" style={{ fontSize }}>
      <div className="la-session-bar">
        <span className="la-folder" title={cwd}>
          <Icon name="folder" size={14} /> {folder}
        </span>
        <button type="button" className="la-new" disabled={running || turns.length === 0} onClick={session.reset}>
          New conversation
        </button>
        <span className="la-badge">Local session</span>
      </div>

      <div
        ref={transcript}
        className="la-transcript"
        role="region"
        aria-label="Code conversation"
        onScroll={(e) => {
          const el = e.currentTarget;
          setFollow(el.scrollHeight - el.scrollTop - el.clientHeight <= FOLLOW_SLACK);
        }}
      >
        {turns.length === 0 ? (
          <Welcome folder={folder} ready={ready} onSuggest={(text) => setDraft(text)} />
        ) : (
          turns.map((turn) => <TurnView key={turn.id} turn={turn} now={now} />)
        )}
      </div>
      {!follow && (
        <button type="button" className="la-jump" onClick={() => setFollow(true)}>
          Jump to latest
        </button>
      )}

      <div className="la-status" aria-live="polite">
        {running && lastTurn ? (
          <>
            <span className="la-spinner" aria-hidden="true" />
            <span>{session.stopping ? "Stopping" : localAgentActivity(lastTurn)}</span>
            <span className="la-dim">{formatElapsed(now - lastTurn.startedAt)}</span>
          </>
        ) : (
          <span>{ready ? "Ready when you are" : "Connect a project and AI machine to start"}</span>
        )}
      </div>
      {session.error && (
        <div className="la-alert" role="alert">
          {session.error}
        </div>
      )}

      <div className="la-composer">
        <textarea
          ref={composer}
          aria-label="Message the coding agent"
          placeholder={placeholder}
          value={draft}
          disabled={!ready}
          rows={1}
          onChange={(e) => setDraft(e.target.value)}
          onKeyDown={onKeyDown}
        />
        <div className="la-composer-row">
          <AgentControls
            machine={machine}
            catalogModels={catalog.models}
            model={props.model ?? ""}
            modelInUse={modelInUse}
            kind={reasoningKind(modelInUse)}
            reasoning={reasoning}
            fullAccess={props.fullAccess}
            disabled={running}
            onModelChange={props.onModelChange}
            onAccessChange={props.onAccessChange}
            onReasoningChange={props.onReasoningChange}
          />
          <span className="la-hints la-dim">
            {running ? "Keep typing while the agent works · Esc to stop" : "Enter to send · Shift + Enter for a new line"}
          </span>
          {running ? (
            <button type="button" className="la-send" aria-label="Stop response (Esc)" title="Stop response (Esc)" onClick={session.stop}>
              <Icon name="stop" size={14} />
            </button>
          ) : (
            <button
              type="button"
              className="la-send"
              aria-label="Send message (Enter)"
              title="Send message (Enter)"
              disabled={!ready || draft.trim() === ""}
              onClick={send}
            >
              <Icon name="send" size={14} />
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
