// The "Premium voice" row: which neural voice speaks, and its one-time download, preview and
// removal.
import { useEffect, useState } from "react";
import { errorText } from "../platform/ipc";
import { Button } from "../ui/Button";
import { SettingRow } from "../ui/settings-blocks";
import { deleteKokoro, downloadKokoro, kokoroStatus, onModelProgress, onModelReady, previewVoice, type KokoroStatus } from "./commands";
import { neuralVoices, voiceDescription } from "./model/options";

const ignore = () => {};

export function VoicePicker({ voice, speed, onPick }: { voice: string; speed: number; onPick(voice: string): void }) {
  const [status, setStatus] = useState<KokoroStatus | null>(null);
  const [downloading, setDownloading] = useState(false);
  const [removing, setRemoving] = useState(false);
  const [percent, setPercent] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let alive = true;
    kokoroStatus().then((s) => alive && setStatus(s), ignore);
    const subscriptions = [
      onModelProgress(({ id, received, total }) => {
        if (id === "kokoro") setPercent(total > 0 ? Math.round((received / total) * 100) : null);
      }),
      onModelReady(({ id, ok, message }) => {
        if (id !== "kokoro") return;
        setDownloading(false);
        setPercent(null);
        if (ok) {
          setStatus((s) => ({ downloaded: true, totalMb: s?.totalMb ?? 0 }));
          setError(null);
        } else {
          setError(message);
        }
      }),
    ];
    return () => {
      alive = false;
      for (const sub of subscriptions) sub.then((unsub) => unsub(), ignore);
    };
  }, []);

  const downloaded = status?.downloaded === true;
  const sizeNote = downloaded ? " · stored on device" : status ? ` · ${status.totalMb} MB one-time download` : "";

  const download = () => {
    setDownloading(true);
    setError(null);
    setPercent(0);
    downloadKokoro().catch((e) => {
      setDownloading(false);
      setError(errorText(e));
    });
  };
  const remove = () => {
    setRemoving(true);
    deleteKokoro().then(
      () => {
        setRemoving(false);
        setStatus((s) => ({ downloaded: false, totalMb: s?.totalMb ?? 0 }));
      },
      (e) => {
        setRemoving(false);
        setError(errorText(e));
      },
    );
  };

  return (
    <SettingRow label="Premium voice" help={voiceDescription(voice) + sizeNote} stacked>
      <div className="voice-picker-controls">
        <select aria-label="Neural voice" value={voice} onChange={(e) => onPick(e.target.value)}>
          {(["American", "British"] as const).map((accent) => (
            <optgroup key={accent} label={accent}>
              {neuralVoices
                .filter((v) => v.accent === accent)
                .map((v) => (
                  <option key={v.id} value={v.id}>
                    {`${v.name} — ${v.gender}`}
                  </option>
                ))}
            </optgroup>
          ))}
        </select>
        {downloaded ? (
          <>
            <Button size="sm" onClick={() => previewVoice(voice, speed).catch((e) => setError(errorText(e)))}>
              ▶ Preview
            </Button>
            <Button size="sm" variant="ghost" disabled={removing} onClick={remove}>
              {removing ? "Removing…" : "Remove"}
            </Button>
          </>
        ) : (
          <Button size="sm" variant="primary" disabled={downloading} onClick={download}>
            {downloading ? `Downloading… ${percent ?? 0}%` : status ? `Get voices (${status.totalMb} MB)` : "Get voices"}
          </Button>
        )}
      </div>
      {downloading && (
        <div className="voice-picker-progress">
          <span style={{ width: `${percent ?? 0}%` }} />
        </div>
      )}
      {error && <p className="agent-note is-error">{error}</p>}
    </SettingRow>
  );
}
