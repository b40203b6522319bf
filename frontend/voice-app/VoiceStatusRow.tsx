// The "Status" row: what the application is doing, and the buttons that fit that state.
import { Button } from "../ui/Button";
import { Icon } from "../ui/Icon";
import { SettingRow } from "../ui/settings-blocks";
import { formatUptime } from "./model/format-uptime";
import type { VoiceAppPage } from "./useVoiceApp";

function StatusText({ page }: { page: VoiceAppPage }) {
  const { status } = page;
  if (!status) return <span>Checking…</span>;
  return (
    <>
      {status.running ? (
        <span className="voice-app-state">
          <span className="voice-app-dot" aria-hidden />
          Running
        </span>
      ) : status.installed ? (
        <span className="voice-app-state">
          <Icon name="check" size={13} />
          Installed
        </span>
      ) : (
        <span>Not installed yet.</span>
      )}
      {status.running && status.pid !== null && (
        <span className="voice-app-process">
          {`PID ${status.pid}`}
          {status.uptimeSecs !== null && ` · up ${formatUptime(status.uptimeSecs)}`}
        </span>
      )}
      {status.installed && status.path && <code className="voice-app-path">{status.path}</code>}
    </>
  );
}

function StatusControls({ page }: { page: VoiceAppPage }) {
  const installed = Boolean(page.status?.installed);
  const running = Boolean(page.status?.running);
  const busy = page.action !== "";
  if (installed && running)
    return (
      <div className="voice-app-buttons">
        <Button variant="primary" size="sm" disabled={busy} onClick={() => void page.open()}>
          Bring to front
        </Button>
        <Button size="sm" icon="refresh" disabled={busy} onClick={() => void page.restart()}>
          {page.action === "restart" ? "Restarting…" : "Restart"}
        </Button>
        <Button variant="danger" size="sm" disabled={busy} onClick={() => void page.quit()}>
          {page.action === "quit" ? "Quitting…" : "Quit"}
        </Button>
      </div>
    );
  if (installed)
    return (
      <div className="voice-app-buttons">
        <Button variant="primary" size="sm" icon="mic" onClick={() => void page.open()}>
          Open Halvex Voice
        </Button>
        <Button size="sm" icon="refresh" onClick={() => void page.refresh()}>
          Re-check
        </Button>
      </div>
    );
  return (
    <Button variant="primary" size="sm" icon="mic" disabled={page.working} onClick={() => void page.install()}>
      {page.working ? page.progress || "Working…" : "Install Halvex Voice"}
    </Button>
  );
}

export function VoiceStatusRow({ page }: { page: VoiceAppPage }) {
  return (
    <SettingRow label="Status" help={<StatusText page={page} />}>
      {page.status && <StatusControls page={page} />}
    </SettingRow>
  );
}
