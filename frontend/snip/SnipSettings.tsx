// The "Halvex Snip" settings page: quick capture on or off, and a button that opens the picture
// on the clipboard in the snip window.
import { Button } from "../ui/Button";
import { useAppActions, useAppSelector } from "../ui/app-store";
import { SettingRow, SettingSwitch, SettingsGroup, SettingsPage } from "../ui/settings-blocks";
import { SNIP_OPEN_CLIPBOARD } from "./SnipController";

const STEPS: [string, string][] = [
  ["Snip", "Take a screenshot with your desktop's screenshot tool, straight to the clipboard."],
  ["Mark", "Circle, arrow or mark up what matters in red."],
  ["Copy", "Every edit is copied at once; Path saves a PNG and copies its quoted path instead."],
  ["Paste", "Paste the image or the path into a terminal pane's prompt."],
];

export default function SnipSettings() {
  const enabled = useAppSelector((s) => s.settings.snipEnabled);
  const { updateSettings } = useAppActions();
  return (
    <SettingsPage title="Halvex Snip" subtitle="Mark up a screenshot and hand it to your agent in seconds.">
      <SettingsGroup title="Quick capture">
        <SettingRow label="Open markup after a screenshot" help="When a new image lands on the clipboard, open it in the snip window.">
          <SettingSwitch
            label="Open markup after a screenshot"
            checked={enabled}
            onChange={(value) => updateSettings({ snipEnabled: value })}
          />
        </SettingRow>
        <SettingRow label="Open the current clipboard image" help="Opens the image on the clipboard now.">
          <Button size="sm" icon="camera" onClick={() => window.dispatchEvent(new Event(SNIP_OPEN_CLIPBOARD))}>
            Open image
          </Button>
        </SettingRow>
      </SettingsGroup>
      <SettingsGroup title="The fast loop">
        {STEPS.map(([step, help]) => (
          <SettingRow key={step} label={step} help={help} />
        ))}
      </SettingsGroup>
    </SettingsPage>
  );
}
