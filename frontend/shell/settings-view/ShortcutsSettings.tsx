// The keyboard shortcuts, shown (not edited).
import { SettingsPage } from "../../ui/settings-blocks";
import { shortcutList } from "./sections";

export function ShortcutsSettings() {
  return (
    <SettingsPage title="Shortcuts" subtitle="Keyboard shortcuts available in Halvex.">
      <div className="settings-shortcuts">
        {shortcutList.map((row) => (
          <div key={row.action} className="settings-shortcut-row">
            <span>{row.action}</span>
            <span className="settings-keys">
              {row.keys.map((key) => (
                <kbd key={key} className="settings-keycap">
                  {key}
                </kbd>
              ))}
            </span>
          </div>
        ))}
      </div>
      <p className="settings-note">Customizable bindings are coming in a later phase.</p>
    </SettingsPage>
  );
}
