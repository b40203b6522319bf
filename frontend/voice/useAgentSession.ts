// The voice agent bar's link to the native agent: it pushes the settings and prepares the engine,
// keeps the director route and the hotkey registered, follows the agent's events, and turns orb
// presses, hotkey presses and typed messages into commands. Everything the native side starts
// for the bar ends when the bar goes.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../platform/ipc";
import type { Project } from "../state/types";
import { useActiveProject, useAppActions, useAppSelector } from "../ui/app-store";
import {
  onAgentError,
  onAgentLevel,
  onAgentState,
  onEnginePhase,
  onHotkey,
  onModelProgress,
  onModelReady,
  onReplyDelta,
  onReplyDone,
  onSpeechLevel,
  onTranscript,
  prepareAgent,
  resetAgent,
  sendAgentText,
  setAgentConfig,
  setAgentHotkey,
  setDirectorRoute,
  shutdownAgent,
  startListening,
  stopCapture,
  stopListening,
} from "./commands";
import {
  agentConfigOf,
  DOWNLOADING_TEXT,
  downloadProgressText,
  ENGINE_FAILED_TEXT,
  LOADING_TEXT,
  PREPARING_TEXT,
  type Readiness,
} from "./model/bar";
import type { MissionChip } from "./model/director";
import { VoiceDirector, type DirectorHost } from "./VoiceDirector";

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
  const [missions, setMissions] = useState<MissionChip[]>([]);
  const [readiness, setReadinessState] = useState<Readiness>("preparing");
  const [readinessMessage, setReadinessMessage] = useState(PREPARING_TEXT);

  // What event handlers and presses read: always the latest values.
  const live = useRef({ shown, route, listenMode: s.agentListenMode, readiness, handsFree: false });
  live.current.shown = shown;
  live.current.route = route;
  live.current.listenMode = s.agentListenMode;
  live.current.readiness = readiness;

  const setReadiness = useCallback((next: Readiness, message?: string) => {
    live.current.readiness = next;
    setReadinessState(next);
    if (message !== undefined) setReadinessMessage(message);
  }, []);

  // The director's view of the board, rebuilt from the latest state at every turn.
  const hostSource = useRef<{ project: Project | null; terminals: number; route: boolean }>({ project: null, terminals: 0, route: false });
  hostSource.current = {
    project: activeProject,
    terminals: paneCount,
    route,
  };
  const actionsRef = useRef(actions);
  actionsRef.current = actions;
  const directorRef = useRef<VoiceDirector | null>(null);
  if (!directorRef.current) {
    directorRef.current = new VoiceDirector(() => {
      const { project, terminals, route: on } = hostSource.current;
      if (!on || !project) return null;
      const a = actionsRef.current;
      const host: DirectorHost = {
        workspace: { id: project.id, name: project.name, path: project.path },
        openTerminal: ({ name, command }) => a.addTerminal(project.id, { name, command }),
        closeTerminal: (id) => a.removeTerminal(id),
        focusWorkspace: () => {
          a.setActiveProject(project.id);
          a.setView("workspace");
        },
        setLayout: (tree) => a.setLayout(project.id, tree),
        baseTerminalCount: terminals,
      };
      return host;
    }, setMissions);
  }
  const director = directorRef.current;

  // 1. The settings, then the engine; a later run supersedes an earlier one.
  const config = agentConfigOf(s);
  const configKey = JSON.stringify(config);
  useEffect(() => {
    let current = true;
    setAgentConfig(JSON.parse(configKey))
      .then(() => prepareAgent())
      .then(
        (answer) => {
          if (!current) return;
          if (answer === "ready") setReadiness("ready");
          else setReadiness("preparing", DOWNLOADING_TEXT);
        },
        (e) => current && setReadiness("error", errorText(e)),
      );
    return () => {
      current = false;
    };
  }, [configKey, setReadiness]);

  // 2. The director route, off first whenever it changes and when the bar goes.
  useEffect(() => {
    setDirectorRoute(route).catch(ignore);
    return () => void setDirectorRoute(false).catch(ignore);
  }, [route]);

  // 3. The hotkey, cleared first whenever it changes and when the bar goes.
  const hotkey = s.agentHotkey;
  useEffect(() => {
    setAgentHotkey(hotkey === "" ? null : hotkey).catch(ignore);
    return () => void setAgentHotkey(null).catch(ignore);
  }, [hotkey]);

  const start = useCallback(() => void startListening().catch(ignore), []);

  const press = useCallback(() => {
    const { readiness: ready, listenMode, shown: now } = live.current;
    if (ready !== "ready") return;
    if (listenMode === "push_to_talk") {
      start();
    } else if (listenMode === "continuous") {
      if (now === "idle" || now === "error") {
        live.current.handsFree = true;
        start();
      } else {
        live.current.handsFree = false;
        stopCapture().catch(ignore);
      }
    } else if (now === "idle" || now === "error") {
      start();
    } else if (now === "listening") {
      stopListening().catch(ignore);
    } else {
      director.stop();
    }
  }, [director, start]);

  const release = useCallback(() => {
    if (live.current.listenMode === "push_to_talk") stopListening().catch(ignore);
  }, []);

  const pressRef = useRef({ press, release });
  pressRef.current = { press, release };

  // The agent's events, for the bar's whole life; 4. on unmount the director and the agent end.
  useEffect(() => {
    const subscriptions = [
      onAgentState(({ state: next, detail }) => {
        // A failure names its cause ("Couldn't find the `claude` CLI…"), which says more than a
        // general "try again".
        setFailureText(next === "error" && typeof detail === "string" ? detail : "");
        const { listenMode, handsFree } = live.current;
        if (next === "idle" && listenMode === "continuous" && handsFree) {
          live.current.shown = "listening";
          setShown("listening");
          return;
        }
        live.current.shown = next;
        setShown(next);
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
      onModelProgress(({ received, total }) => setReadiness("preparing", downloadProgressText(received, total))),
      onModelReady(({ ok, message }) => {
        if (!ok) return setReadiness("error", message);
        setReadinessMessage(LOADING_TEXT);
        prepareAgent().then(
          (answer) => (answer === "ready" ? setReadiness("ready") : setReadiness("preparing")),
          (e) => setReadiness("error", errorText(e)),
        );
      }),
      onEnginePhase(({ phase, message }) => {
        if (phase === "ready") setReadiness("ready");
        else if (phase === "loading") setReadiness("preparing", LOADING_TEXT);
        else if (phase === "error") setReadiness("error", message || ENGINE_FAILED_TEXT);
      }),
      onHotkey((text) => (text === "pressed" ? pressRef.current.press() : pressRef.current.release())),
    ];
    return () => {
      for (const sub of subscriptions) sub.then((unsub) => unsub(), ignore);
      director.dispose();
      shutdownAgent().catch(ignore);
    };
  }, [director, setReadiness]);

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
