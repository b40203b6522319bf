// The first settings section: updates, privacy and the about line.
import { useEffect, useState } from "react";
import { clearCrewsInCloud } from "../../services/crew-sync";
import { getAppVersion } from "../commands";
import { useUpdates } from "../../ui/updates";
import { formatDateTime } from "../../state/format";
import { useAppActions, useAppSelector } from "../../ui/app-store";
import { Button } from "../../ui/Button";
import { Icon } from "../../ui/Icon";
import { SettingRow, SettingsGroup, SettingsPage, SettingSwitch } from "../../ui/settings-blocks";
import { privacyRowViews } from "../../ui/slots";

/** The running version for the badge: "…" until known, "unknown" when it cannot be read. */
function useAppVersion(): string {
  const [version, setVersion] = useState("…");
  useEffect(() => {
    let live = true;
    getAppVersion().then(
      (v) => live && setVersion(String(v)),
      () => live && setVersion("unknown"),
    );
    return () => {
      live = false;
    };
  }, []);
  return version;
}

export function UpdatesCard() {
  const actions = useAppActions();
  const lastUpdateCheckAt = useAppSelector((s) => s.settings.lastUpdateCheckAt);
  const autoUpdateEnabled = useAppSelector((s) => s.settings.autoUpdateEnabled);
  const { result, checking, installing, check, install } = useUpdates();
  const version = useAppVersion();
  const upToDate = result !== null && !result.available;
  return (
    <SettingsGroup title="Updates">
      <SettingRow
        label="Version"
        help={
          upToDate ? (
            <span className="settings-latest">
              <Icon name="check" size={12} /> You&apos;re on the latest version
            </span>
          ) : (
            `Last checked ${formatDateTime(lastUpdateCheckAt)}`
          )
        }
      >
        <span className="settings-version-badge">v{version}</span>
        <Button size="sm" icon="refresh" disabled={checking} onClick={() => void check({ manual: true })}>
          {checking ? "Checking…" : "Check for updates"}
        </Button>
      </SettingRow>
      {result?.available && (
        <div className="settings-update-note">
          <strong>Update {result.latestVersion} is available.</strong>
          {result.notes && <p className="settings-update-notes">{result.notes}</p>}
          <Button variant="primary" size="sm" icon="refresh" disabled={installing} onClick={() => void install()}>
            {installing ? "Installing…" : "Install & Restart"}
          </Button>
        </div>
      )}
      <SettingRow label="Automatic updates" help="Download and install updates in the background.">
        <SettingSwitch
          label="Automatic updates"
          checked={autoUpdateEnabled}
          onChange={(on) => actions.updateSettings({ autoUpdateEnabled: on })}
        />
      </SettingRow>
    </SettingsGroup>
  );
}

export function PrivacyCard() {
  const actions = useAppActions();
  const usageMetricsEnabled = useAppSelector((s) => s.settings.usageMetricsEnabled);
  const syncCrewsEnabled = useAppSelector((s) => s.settings.syncCrewsEnabled);
  const extraRows = privacyRowViews();
  return (
    <SettingsGroup title="Privacy">
      <SettingRow
        label="Token usage metrics"
        help="Shares the recorded token usage of your coding agents with your home dashboard on halvex.dev. Only counts, cost and the model name leave this device — never prompts or code. Turn it off to keep all usage local."
      >
        <SettingSwitch
          label="Token usage metrics"
          checked={usageMetricsEnabled}
          onChange={(on) => actions.updateSettings({ usageMetricsEnabled: on })}
        />
      </SettingRow>
      <SettingRow
        label="Sync previous task history to dashboard"
        help="Keeps the recent task history of earlier projects available on halvex.dev. This includes titles, agent activity and repository or branch names, so it is off by default. Turning it off removes this device's synced history. Terminals, threads and new Factory tasks stay local."
      >
        <SettingSwitch
          label="Sync previous task history to dashboard"
          checked={syncCrewsEnabled}
          onChange={(on) => {
            actions.updateSettings({ syncCrewsEnabled: on });
            // Opting out asks the cloud to forget this device's crews; failures are retried by the sync cycle.
            if (!on) void clearCrewsInCloud();
          }}
        />
      </SettingRow>
      {extraRows.map((Row, i) => (
        <Row key={i} />
      ))}
    </SettingsGroup>
  );
}

export function GeneralSettings() {
  return (
    <SettingsPage title="General">
      <UpdatesCard />
      <PrivacyCard />
      <SettingsGroup title="About">
        <SettingRow
          label="About Halvex"
          help="A local-first command center for repos, terminals, and AI coding sessions. Everything stays on your machine."
        />
      </SettingsGroup>
    </SettingsPage>
  );
}
