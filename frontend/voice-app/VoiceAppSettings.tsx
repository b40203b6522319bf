// The "Halvex Voice" settings page: the separate dictation application's state, its install,
// opening, restarting or quitting it, and its updates. It keeps no settings of its own.
import { SettingRow, SettingsGroup, SettingsPage } from "../ui/settings-blocks";
import { useVoiceApp } from "./useVoiceApp";
import { VoiceStatusRow } from "./VoiceStatusRow";
import { VoiceUpdateOffer, VoiceVersionRow } from "./VoiceVersionRow";
import "./voice-app.css";

export default function VoiceAppSettings() {
  const page = useVoiceApp();
  const installed = Boolean(page.status?.installed);
  return (
    <SettingsPage title="Halvex Voice" subtitle="Local speech-to-text dictation that types into any app — hold a hotkey and talk.">
      <SettingsGroup title="Application">
        <VoiceStatusRow page={page} />
        {page.working && page.progress && (
          <div className="voice-app-note" role="status">
            <strong>{page.progress}</strong>
            <span>Installing silently — this can take a moment.</span>
          </div>
        )}
        {page.error && (
          <div className="voice-app-problem" role="alert">
            <strong>Halvex Voice ran into a problem.</strong>
            <span>{page.error}</span>
          </div>
        )}
        {installed && <VoiceVersionRow page={page} />}
        {installed && <VoiceUpdateOffer page={page} />}
        <SettingRow
          label="How it runs"
          help="Halvex Voice opens to a small always-on-top widget with dictation on and lives in the system tray. Restart or quit it from here."
        />
      </SettingsGroup>
      <p className="settings-note">Halvex Voice comes with Halvex Desktop and installs without a network connection.</p>
    </SettingsPage>
  );
}
