// The floating voice agent bar: the orb, the last thing said and the reply, the director's
// missions, a typing row and the bar's controls. Shown while the agent is switched on.
import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent as ReactPointerEvent } from "react";
import { classNames } from "../ui/Button";
import { Icon } from "../ui/Icon";
import { AgentOrb } from "./AgentOrb";
import { agentHint, orbTitle } from "./model/bar";
import { missionStateText } from "./model/director";
import { useAgentSession } from "./useAgentSession";
import { useBarPlacement } from "./useBarPlacement";
import "./voice.css";

export default function AgentBar() {
  const session = useAgentSession();
  const barRef = useRef<HTMLDivElement>(null);
  const placement = useBarPlacement(barRef);
  const [typing, setTyping] = useState(false);
  const [typed, setTyped] = useState("");
  const inputRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (typing) inputRef.current?.focus();
  }, [typing]);

  const { shown, readiness, readinessMessage, listenMode } = session;
  const ready = readiness === "ready";
  const pushToTalk = listenMode === "push_to_talk";
  const busy = shown === "thinking" || shown === "speaking";

  const send = () => {
    if (typed.trim() === "") return;
    session.sendTyped(typed);
    setTyped("");
  };
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      e.preventDefault();
      send();
    }
  };

  const orbDown = (e: ReactPointerEvent<HTMLButtonElement>) => {
    if (!pushToTalk) return;
    try {
      e.currentTarget.setPointerCapture(e.pointerId);
    } catch {
      // Letting go over the orb still ends the recording.
    }
    session.press();
  };
  const orbUp = (e: ReactPointerEvent<HTMLButtonElement>) => {
    if (!pushToTalk) return;
    try {
      e.currentTarget.releasePointerCapture(e.pointerId);
    } catch {
      // Already released.
    }
    session.release();
  };

  const orb = (
    <button
      type="button"
      className="agent-orb-btn"
      aria-label="Talk to Halvex"
      title={orbTitle(readiness, readinessMessage, listenMode)}
      onClick={() => !pushToTalk && session.press()}
      onPointerDown={orbDown}
      onPointerUp={orbUp}
    >
      <AgentOrb state={ready ? shown : "idle"} level={session.level} />
    </button>
  );

  const { pos, collapsed, dragging } = placement;
  const className = classNames(
    "agent-bar",
    `agent-${ready ? shown : "preparing"}`,
    dragging && "is-dragging",
    pos && "is-placed",
    collapsed && "is-collapsed",
  );
  const style = pos ? { left: pos.x, top: pos.y, transform: "none" } : undefined;

  if (collapsed) {
    return (
      <div ref={barRef} className={className} style={style} role="region" aria-label="Halvex Agent" {...placement.handlers}>
        {orb}
        <button
          type="button"
          className="agent-bar-btn"
          title="Expand Halvex Agent"
          aria-label="Expand Halvex Agent"
          onClick={placement.toggleCollapsed}
        >
          <Icon name="chevronRight" size={14} />
        </button>
      </div>
    );
  }

  // A reply shows whatever the engine's state: typed messages need no speech engine.
  const failure = session.replyText ? "" : session.failureText;
  const line = session.replyText || failure || (ready ? agentHint(shown, listenMode) : readinessMessage);
  return (
    <div ref={barRef} className={className} style={style} role="region" aria-label="Halvex Agent" {...placement.handlers}>
      {orb}
      <div className="agent-bar-body">
        {session.userText && <div className="agent-bar-user">{session.userText}</div>}
        <div
          className={classNames(
            "agent-bar-reply",
            !session.replyText && (failure !== "" || readiness === "error") && "is-error",
            !session.replyText && "is-hint",
          )}
        >
          {line}
        </div>
        {session.missions.length > 0 && (
          <div className="agent-missions">
            {session.missions.map((m) => (
              <span key={m.id} className={classNames("agent-mission", `mission-${m.status}`)}>
                {`${m.label} — ${missionStateText(m.status)}`}
              </span>
            ))}
          </div>
        )}
        {typing && (
          <div className="agent-bar-typing">
            <input
              ref={inputRef}
              type="text"
              value={typed}
              placeholder="Type a message…"
              aria-label="Type a message…"
              onChange={(e) => setTyped(e.target.value)}
              onKeyDown={onKeyDown}
            />
            <button type="button" className="agent-bar-btn" title="Send" aria-label="Send" onClick={send}>
              ↵
            </button>
          </div>
        )}
      </div>
      <div className="agent-bar-actions">
        {busy && (
          <button type="button" className="agent-bar-btn" title="Stop" aria-label="Stop" onClick={session.stop}>
            ■
          </button>
        )}
        <button
          type="button"
          className={classNames("agent-bar-btn", typing && "is-on")}
          title="Type instead"
          aria-label="Type instead"
          onClick={() => setTyping((t) => !t)}
        >
          ⌨
        </button>
        <button
          type="button"
          className="agent-bar-btn"
          title="New conversation"
          aria-label="New conversation"
          onClick={session.newConversation}
        >
          ⟲
        </button>
        <button
          type="button"
          className="agent-bar-btn"
          title="Collapse to orb"
          aria-label="Collapse to orb"
          onClick={placement.toggleCollapsed}
        >
          <Icon name="chevronLeft" size={14} />
        </button>
      </div>
    </div>
  );
}
