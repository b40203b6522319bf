// Whether the voice engine is ready for a press: the settings are pushed and the engine prepared
// (a later run supersedes an earlier one), then the engine's download, load and phase events move
// the readiness and its message.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../platform/ipc";
import type { AppSettings } from "../state/settings/defaults";
import { onEnginePhase, onModelProgress, onModelReady, prepareAgent, setAgentConfig } from "./commands";
import { agentConfigOf, DOWNLOADING_TEXT, downloadProgressText, LOADING_TEXT, PREPARING_TEXT, type Readiness } from "./model/bar";
import { readinessOfPhase } from "./model/session";

const ignore = () => {};

export function useAgentReadiness(settings: AppSettings) {
  const [readiness, setReadinessState] = useState<Readiness>("preparing");
  const [readinessMessage, setReadinessMessage] = useState(PREPARING_TEXT);
  // What presses read: always the latest readiness, also between an event and the next render.
  const live = useRef(readiness);
  live.current = readiness;

  const setReadiness = useCallback((next: Readiness, message?: string) => {
    live.current = next;
    setReadinessState(next);
    if (message !== undefined) setReadinessMessage(message);
  }, []);

  const configKey = JSON.stringify(agentConfigOf(settings));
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

  useEffect(() => {
    const subscriptions = [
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
        const next = readinessOfPhase(phase, message);
        if (next) setReadiness(next.readiness, next.message);
      }),
    ];
    return () => {
      for (const sub of subscriptions) sub.then((unsub) => unsub(), ignore);
    };
  }, [setReadiness]);

  return { readiness, readinessMessage, live };
}
