import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { errorText } from "../platform/ipc";
import {
  checkAppUpdate,
  installAppUpdate,
  voiceAppCheckUpdate,
  voiceAppStatus,
  voiceAppUpdate,
  type UpdateInfo,
  type VoiceUpdateInfo,
} from "../services/app-commands";
import { useAppActions } from "./app-store";
import { useNotifications } from "./notifications";
import { useToast } from "./toasts";
import { updateSummary } from "./update-summary";
import { usePoll } from "./usePoll";

export interface UpdatesApi {
  result: UpdateInfo | null;
  available: boolean;
  voice: VoiceUpdateInfo | null;
  voiceAvailable: boolean;
  checking: boolean;
  installing: boolean;
  check(options?: { manual?: boolean }): Promise<void>;
  install(): Promise<void>;
}

export const UPDATE_CHECK_INTERVAL_MS = 360 * 60 * 1000;

const UpdatesContext = createContext<UpdatesApi | null>(null);

async function voiceUpdateOrNull(): Promise<VoiceUpdateInfo | null> {
  try {
    const status = await voiceAppStatus();
    return status?.installed ? await voiceAppCheckUpdate() : null;
  } catch {
    return null;
  }
}

/** Checks for application and voice-application updates at start and every six hours. */
export function UpdateProvider({ children }: { children: ReactNode }) {
  const actions = useAppActions();
  const { show } = useToast();
  const [result, setResult] = useState<UpdateInfo | null>(null);
  const [voice, setVoice] = useState<VoiceUpdateInfo | null>(null);
  const [checking, setChecking] = useState(false);
  const [installing, setInstalling] = useState(false);
  const announced = useRef(false);
  const voiceRef = useRef(voice);
  voiceRef.current = voice;
  const resultRef = useRef(result);
  resultRef.current = result;
  const alive = useRef(true);
  const deps = useRef({ updateSettings: actions.updateSettings, show });
  deps.current = { updateSettings: actions.updateSettings, show };

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const check = useCallback(async ({ manual = false }: { manual?: boolean } = {}) => {
    setChecking(true);
    try {
      // Each channel is asked on its own: an unreachable update host for the application must not
      // keep a Voice update from being found.
      const [app, voiceInfo] = await Promise.all([
        checkAppUpdate().then(
          (info) => ({ info, error: null }),
          (e: unknown) => ({ info: null, error: errorText(e) }),
        ),
        voiceUpdateOrNull(),
      ]);
      if (!alive.current) return;
      setVoice(voiceInfo);
      voiceRef.current = voiceInfo;
      if (app.info) {
        setResult(app.info);
        resultRef.current = app.info;
        deps.current.updateSettings({ lastUpdateCheckAt: new Date().toISOString() });
      }
      const summary = updateSummary(resultRef.current, voiceInfo);
      if (app.error !== null && manual) {
        deps.current.show(app.error, "error");
      } else if (manual) {
        deps.current.show(summary ?? "You're on the latest version.", summary ? "info" : "success");
      } else if (summary && !announced.current) {
        announced.current = true;
        deps.current.show(`${summary} — update from the sidebar.`, "info");
      }
    } finally {
      if (alive.current) setChecking(false);
    }
  }, []);

  const install = useCallback(async () => {
    setInstalling(true);
    try {
      if (voiceRef.current?.available) {
        await voiceAppUpdate();
        setVoice(null);
        voiceRef.current = null;
      }
      if (resultRef.current?.available) {
        await installAppUpdate();
        return;
      }
      await check();
    } catch (e) {
      if (alive.current) deps.current.show(errorText(e), "error");
    } finally {
      if (alive.current) setInstalling(false);
    }
  }, [check]);

  usePoll(() => void check(), UPDATE_CHECK_INTERVAL_MS);

  const api = useMemo<UpdatesApi>(
    () => ({
      result,
      available: Boolean(result?.available),
      voice,
      voiceAvailable: Boolean(voice?.available),
      checking,
      installing,
      check,
      install,
    }),
    [result, voice, checking, installing, check, install],
  );

  return <UpdatesContext.Provider value={api}>{children}</UpdatesContext.Provider>;
}

export function useUpdates(): UpdatesApi {
  const api = useContext(UpdatesContext);
  if (!api) throw new Error("useUpdates must be used within <UpdateProvider>");
  return api;
}

/** Puts each offered version into the notification feed. */
export function UpdateNotice(): null {
  const { result } = useUpdates();
  const { notify } = useNotifications();
  // Each check that offers a version brings its entry back, even after it was dismissed.
  useEffect(() => {
    const version = result?.available ? result.latestVersion : null;
    if (!version) return;
    notify({
      id: `update:${version}`,
      icon: "refresh",
      tone: "accent",
      title: "Update ready",
      body: `Halvex ${version} is ready to install — update from the sidebar.`,
    });
  }, [result, notify]);

  return null;
}
