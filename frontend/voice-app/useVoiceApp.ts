// The "Halvex Voice" page's state and actions: the application's status read now and every 3 s,
// install, open, restart, quit, the update check and the update, with the native progress texts.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../platform/ipc";
import {
  onVoiceAppSetupProgress,
  voiceAppCheckUpdate,
  voiceAppInstall,
  voiceAppLaunch,
  voiceAppQuit,
  voiceAppRestart,
  voiceAppStatus,
  voiceAppUpdate,
  type VoiceStatus,
  type VoiceUpdateInfo,
} from "../services/app-commands";
import { usePoll } from "../ui/usePoll";

export const VOICE_PAGE_POLL_MS = 3_000;

const NOT_INSTALLED: VoiceStatus = { installed: false, path: null, running: false, pid: null, uptimeSecs: null, version: null };

export type VoiceAction = "" | "restart" | "quit";

export interface VoiceAppPage {
  status: VoiceStatus | null;
  working: boolean;
  progress: string;
  error: string;
  action: VoiceAction;
  updateInfo: VoiceUpdateInfo | null;
  checking: boolean;
  updating: boolean;
  install(): Promise<void>;
  open(): Promise<void>;
  restart(): Promise<void>;
  quit(): Promise<void>;
  checkForUpdates(): Promise<void>;
  update(): Promise<void>;
  refresh(): Promise<void>;
}

export function useVoiceApp(): VoiceAppPage {
  const [status, setStatus] = useState<VoiceStatus | null>(null);
  const [working, setWorking] = useState(false);
  const [progress, setProgress] = useState("");
  const [error, setError] = useState("");
  const [action, setAction] = useState<VoiceAction>("");
  const [updateInfo, setUpdateInfo] = useState<VoiceUpdateInfo | null>(null);
  const [checking, setChecking] = useState(false);
  const [updating, setUpdating] = useState(false);
  const alive = useRef(true);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  const refresh = useCallback(async () => {
    let next: VoiceStatus;
    try {
      next = await voiceAppStatus();
    } catch {
      next = NOT_INSTALLED;
    }
    if (alive.current) setStatus(next);
  }, []);

  /** Reads the status again once the application had a moment to start or stop. */
  const refreshAfter = useCallback(
    (ms: number) => {
      const timer = setTimeout(() => {
        timers.current.delete(timer);
        void refresh();
      }, ms);
      timers.current.add(timer);
    },
    [refresh],
  );

  useEffect(() => {
    alive.current = true;
    const pending = timers.current;
    let stop: (() => void) | null = null;
    onVoiceAppSetupProgress((text) => {
      if (!alive.current) return;
      if (text === "done") {
        setProgress("");
        setWorking(false);
        void refresh();
      } else {
        setProgress(text);
      }
    }).then(
      (off) => (alive.current ? (stop = off) : off()),
      () => {},
    );
    return () => {
      alive.current = false;
      for (const timer of pending) clearTimeout(timer);
      pending.clear();
      stop?.();
    };
  }, [refresh]);
  usePoll(() => void refresh(), VOICE_PAGE_POLL_MS);

  const failed = (e: unknown) => {
    if (alive.current) setError(errorText(e));
  };

  const install = async () => {
    setWorking(true);
    setError("");
    setProgress("Starting…");
    try {
      await voiceAppInstall();
      await refresh();
    } catch (e) {
      failed(e);
    } finally {
      if (alive.current) {
        setWorking(false);
        setProgress("");
      }
    }
  };

  const open = async () => {
    setError("");
    try {
      await voiceAppLaunch();
      refreshAfter(800);
    } catch (e) {
      failed(e);
    }
  };

  const runAction = async (which: Exclude<VoiceAction, "">, command: () => Promise<void>, settleMs: number) => {
    setError("");
    setAction(which);
    try {
      await command();
      refreshAfter(settleMs);
    } catch (e) {
      failed(e);
    } finally {
      if (alive.current) setAction("");
    }
  };

  const checkForUpdates = async () => {
    setError("");
    setChecking(true);
    try {
      const info = await voiceAppCheckUpdate();
      if (alive.current) setUpdateInfo(info);
    } catch (e) {
      failed(e);
    } finally {
      if (alive.current) setChecking(false);
    }
  };

  const update = async () => {
    setError("");
    setUpdating(true);
    setWorking(true);
    setProgress("Starting…");
    try {
      await voiceAppUpdate();
      if (alive.current) setUpdateInfo(null);
      refreshAfter(800);
    } catch (e) {
      failed(e);
    } finally {
      if (alive.current) {
        setUpdating(false);
        setWorking(false);
        setProgress("");
      }
    }
  };

  return {
    status,
    working,
    progress,
    error,
    action,
    updateInfo,
    checking,
    updating,
    install,
    open,
    restart: () => runAction("restart", voiceAppRestart, 800),
    quit: () => runAction("quit", voiceAppQuit, 400),
    checkForUpdates,
    update,
    refresh,
  };
}
