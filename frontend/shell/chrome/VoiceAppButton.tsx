import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../../platform/ipc";
import { onVoiceAppSetupProgress, voiceAppInstall, voiceAppQuit, voiceAppStatus, type VoiceStatus } from "../../services/app-commands";
import { useToast } from "../../ui/toasts";
import { classNames } from "../../ui/Button";
import { Icon } from "../../ui/Icon";
import { usePoll } from "../../ui/usePoll";

export const VOICE_STATUS_POLL_MS = 5_000;

/** Starts, installs or stops the separate Halvex Voice application. */
export function VoiceAppButton() {
  const { show } = useToast();
  const [status, setStatus] = useState<VoiceStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const [progress, setProgress] = useState("");
  const alive = useRef(true);

  const refresh = useCallback(async () => {
    try {
      const next = await voiceAppStatus();
      if (alive.current) setStatus(next);
    } catch {
      // The last known status stays.
    }
  }, []);

  useEffect(() => {
    alive.current = true;
    let stop: (() => void) | null = null;
    onVoiceAppSetupProgress((text) => alive.current && setProgress(text)).then(
      (off) => (alive.current ? (stop = off) : off()),
      () => {},
    );
    return () => {
      alive.current = false;
      stop?.();
    };
  }, [refresh]);
  usePoll(() => void refresh(), VOICE_STATUS_POLL_MS);

  const running = Boolean(status?.running);
  const installed = Boolean(status?.installed);

  const onClick = async () => {
    if (busy) return;
    setBusy(true);
    setProgress("");
    try {
      if (running) {
        await voiceAppQuit();
        show("Halvex Voice stopped.", "success");
      } else {
        await voiceAppInstall();
        show(installed ? "Halvex Voice is running." : "Halvex Voice installed and started.", "success");
      }
    } catch (e) {
      show(errorText(e), "error");
    } finally {
      if (alive.current) {
        setBusy(false);
        setProgress("");
      }
      await refresh();
    }
  };

  const tooltip = busy
    ? progress || (running ? "Stopping Halvex Voice…" : "Starting Halvex Voice…")
    : running
      ? "Halvex Voice is running — click to stop"
      : installed
        ? "Start Halvex Voice"
        : "Install & start Halvex Voice";

  return (
    <button
      type="button"
      className={classNames("title-btn", "title-btn-strong", running && "voice-running")}
      aria-label="Halvex Voice"
      aria-pressed={running}
      disabled={busy}
      title={tooltip}
      onClick={() => void onClick()}
    >
      <Icon name={running ? "mic" : "micOff"} size={15} />
    </button>
  );
}
