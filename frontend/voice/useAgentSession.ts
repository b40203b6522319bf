// The voice agent bar's link to the native agent: it pushes the settings and prepares the engine
// (useAgentReadiness), keeps the director route and the hotkey registered, follows the agent's
// events, and turns orb presses, hotkey presses and typed messages into commands. Everything the
// native side starts for the bar ends when the bar goes.
import { useCallback, useEffect, useRef, useState } from "react";
import { useActiveProject, useAppActions, useAppSelector } from "../ui/app-store";
import {
  onAgentError,
  onAgentLevel,
  onAgentState,
  onHotkey,
  onReplyDelta,
  onReplyDone,
  onSpeechLevel,
  onTranscript,
  resetAgent,
  sendAgentText,
  setAgentHotkey,
  setDirectorRoute,
  shutdownAgent,
  startListening,
  stopCapture,
  stopListening,
} from "./commands";
import type { Readiness } from "./model/bar";
import type { MissionChip } from "./model/director";
import { pressAction, shownState } from "./model/session";
import { useAgentReadiness } from "./useAgentReadiness";
import { useVoiceDirector } from "./useVoiceDirector";

const ignore = () => {};

export interface AgentSession {
  shown: string;
  level: number;
  userText: string;
  replyText: string;
  /** Why the last reply failed, while the agent's state is "error"; else empty. */
  failureText: string;
  missions: MissionChip[];
  readiness: Readiness;
  readinessMessage: string;
  listenMode: string;
  press(): void;
  release(): void;
  sendTyped(text: string): void;
  stop(): void;
  newConversation(): void;
}

export function useAgentSession(): AgentSession {
  const actions = useAppActions();
  const activeProject = useActiveProject();
  const s = useAppSelector((st) => st.settings);
  const paneCount = useAppSelector((st) => (activeProject ? st.terminals.filter((t) => t.projectId === activeProject.id).length : 0));
  const route = s.agentDirectorEnabled === true && activeProject !== null;

  const [shown, setShown] = useState("idle");
  const [level, setLevel] = useState(0);
  const [userText, setUserText] = useState("");
  const [replyText, setReplyText] = useState("");
  const [failureText, setFailureText] = useState("");

  // What event handlers and presses read: always the latest values.
  const live = useRef({ shown, route, listenMode: s.agentListenMode, handsFree: false });
  live.current.shown = shown;
  live.current.route = route;
  live.current.listenMode = s.agentListenMode;

  const { director, missions } = useVoiceDirector({
    project: activeProject,
    terminals: paneCount,
    route,
    actions,
  });
  const { readiness, readinessMessage, live: ready } = useAgentReadiness(s);

  // The director route, off first whenever it changes and when the bar goes.
  useEffect(() => {
    setDirectorRoute(route).catch(ignore);
    return () => void setDirectorRoute(false).catch(ignore);
  }, [route]);

  // The hotkey, cleared first whenever it changes and when the bar goes.
  const hotkey = s.agentHotkey;
  useEffect(() => {
    setAgentHotkey(hotkey === "" ? null : hotkey).catch(ignore);
    return () => void setAgentHotkey(null).catch(ignore);
  }, [hotkey]);

  const press = useCallback(() => {
    const action = pressAction(ready.current, live.current.listenMode, live.current.shown);
    if (action === "start-hands-free" || action === "end-hands-free") live.current.handsFree = action === "start-hands-free";
    if (action === "start" || action === "start-hands-free") startListening().catch(ignore);
    else if (action === "end-hands-free") stopCapture().catch(ignore);
    else if (action === "stop-listening") stopListening().catch(ignore);
    else if (action === "stop-agent") director.stop();
  }, [director, ready]);

  const release = useCallback(() => {
    if (live.current.listenMode === "push_to_talk") stopListening().catch(ignore);
  }, []);

  const pressRef = useRef({ press, release });
  pressRef.current = { press, release };

  // The agent's events, for the bar's whole life; on unmount the director and the agent end.
  useEffect(() => {
    const subscriptions = [
      onAgentState(({ state: next, detail }) => {
        // A failure names its cause ("Couldn't find the `claude` CLI…"), which says more than a
        // general "try again".
        setFailureText(next === "error" && typeof detail === "string" ? detail : "");
        const now = shownState(next, live.current.listenMode, live.current.handsFree);
        live.current.shown = now;
        setShown(now);
        if (next === "listening") setReplyText("");
      }),
      onAgentLevel((value) => live.current.shown === "listening" && setLevel(value)),
      onSpeechLevel((value) => live.current.shown === "speaking" && setLevel(value)),
      onTranscript((text) => {
        setUserText(text);
        setReplyText("");
        if (live.current.route) director.submit(text);
      }),
      onReplyDelta((text) => setReplyText((r) => r + text)),
      onReplyDone((text) => setReplyText(text)),
      onAgentError(() => setLevel(0)),
      onHotkey((text) => (text === "pressed" ? pressRef.current.press() : pressRef.current.release())),
    ];
    return () => {
      for (const sub of subscriptions) sub.then((unsub) => unsub(), ignore);
      director.dispose();
      shutdownAgent().catch(ignore);
    };
  }, [director]);

  useEffect(() => {
    if (shown !== "listening" && shown !== "speaking") setLevel(0);
  }, [shown]);

  const sendTyped = useCallback(
    (raw: string) => {
      const text = raw.trim();
      if (text === "") return;
      setUserText(text);
      setReplyText("");
      if (live.current.route) director.submit(text);
      else sendAgentText(text).catch(ignore);
    },
    [director],
  );

  const stop = useCallback(() => director.stop(), [director]);

  const newConversation = useCallback(() => {
    director.stop();
    director.reset();
    setUserText("");
    setReplyText("");
    resetAgent().catch(ignore);
  }, [director]);

  return {
    shown,
    level,
    userText,
    replyText,
    failureText,
    missions,
    readiness,
    readinessMessage,
    listenMode: s.agentListenMode,
    press,
    release,
    sendTyped,
    stop,
    newConversation,
  };
}
