// The "Version" row and the offer of a newer build from the update channel.
import { Button } from "../ui/Button";
import { Icon } from "../ui/Icon";
import { SettingRow } from "../ui/settings-blocks";
import type { VoiceAppPage } from "./useVoiceApp";

function VersionHelp({ page }: { page: VoiceAppPage }) {
  const info = page.updateInfo;
  if (!info) return <>Check the Voice update channel for a newer build.</>;
  if (info.available) return <>{`Halvex Voice ${info.latestVersion} is available.`}</>;
  return (
    <span className="voice-app-state">
      <Icon name="check" size={13} />
      You&apos;re on the latest version
    </span>
  );
}

export function VoiceVersionRow({ page }: { page: VoiceAppPage }) {
  const version = page.status?.version;
  return (
    <SettingRow label="Version" help={<VersionHelp page={page} />}>
      <div className="voice-app-buttons">
        {version && <span className="settings-version-badge">v{version}</span>}
        <Button size="sm" icon="refresh" disabled={page.checking || page.updating} onClick={() => void page.checkForUpdates()}>
          {page.checking ? "Checking…" : "Check for updates"}
        </Button>
      </div>
    </SettingRow>
  );
}

export function VoiceUpdateOffer({ page }: { page: VoiceAppPage }) {
  const info = page.updateInfo;
  if (!info?.available) return null;
  return (
    <div className="voice-app-note voice-app-offer" role="note">
      <div>
        <strong>{`Halvex Voice ${info.latestVersion} is available.`}</strong>
        {info.notes && <p className="voice-app-notes">{info.notes}</p>}
      </div>
      <Button variant="primary" size="sm" disabled={page.updating || page.working} onClick={() => void page.update()}>
        {page.updating ? "Updating…" : "Update & Restart"}
      </Button>
    </div>
  );
}
