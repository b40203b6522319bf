// The settings view: a column of sections choosing one page. It opens on the first section every
// time; pages of other areas appear once their area has registered them.
import { useState, type ComponentType } from "react";
import { useAppActions } from "../../ui/app-store";
import { classNames, IconButton } from "../../ui/Button";
import { Icon } from "../../ui/Icon";
import { settingsPage, type SettingsPageId } from "../../ui/slots";
import { AppearanceSettings } from "./AppearanceSettings";
import { GeneralSettings } from "./GeneralSettings";
import { NotificationsSettings } from "./NotificationsSettings";
import { ProjectsSettings } from "./ProjectsSettings";
import { settingsSections, type SettingsSectionId, type ShellSectionId } from "./sections";
import { ShortcutsSettings } from "./ShortcutsSettings";
import "./settings-view.css";

const shellPages: Record<ShellSectionId, ComponentType> = {
  general: GeneralSettings,
  terminal: ProjectsSettings,
  shortcuts: ShortcutsSettings,
  notifications: NotificationsSettings,
  appearance: AppearanceSettings,
};

function pageOf(id: SettingsSectionId): ComponentType | null {
  return id in shellPages ? shellPages[id as ShellSectionId] : settingsPage(id as SettingsPageId);
}

export function SettingsView() {
  const actions = useAppActions();
  const sections = settingsSections.filter((section) => pageOf(section.id) !== null);
  const [selected, setSelected] = useState<SettingsSectionId>(sections[0].id);
  const Page = pageOf(selected) ?? GeneralSettings;
  return (
    <div className="settings-view">
      <header className="settings-header">
        <IconButton icon="chevronLeft" label="Back to project" onClick={() => actions.setView("workspace")} />
        <h1>Settings</h1>
      </header>
      <div className="settings-body">
        <nav className="settings-sections" aria-label="Settings sections">
          {sections.map((section) => (
            <button
              key={section.id}
              type="button"
              className={classNames("settings-section", section.id === selected && "active")}
              aria-current={section.id === selected ? "page" : undefined}
              onClick={() => setSelected(section.id)}
            >
              <Icon name={section.icon} size={15} />
              {section.label}
            </button>
          ))}
        </nav>
        <div className="settings-content">
          <Page />
        </div>
      </div>
    </div>
  );
}
