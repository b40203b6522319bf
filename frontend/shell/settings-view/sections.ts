// The settings view's fixed lists: its sections, the shortcuts it shows, the shell presets and
// the theme filters.
import type { IconName } from "../../ui/Icon";
import type { SettingsPageId } from "../../ui/slots";
import type { ThemeRecord } from "../../ui/themes";

export type ShellSectionId = "general" | "terminal" | "shortcuts" | "notifications" | "appearance";
export type SettingsSectionId = ShellSectionId | SettingsPageId;

export interface SettingsSection {
  id: SettingsSectionId;
  label: string;
  icon: IconName;
}

export const settingsSections: readonly SettingsSection[] = [
  { id: "general", label: "General", icon: "settings" },
  { id: "terminal", label: "Projects", icon: "grid" },
  { id: "connections", label: "Connections", icon: "nodes" },
  { id: "machines", label: "AI Machines", icon: "sparkles" },
  { id: "agent", label: "Halvex Agent", icon: "sparkles" },
  { id: "voice", label: "Halvex Voice", icon: "mic" },
  { id: "snip", label: "Halvex Snip", icon: "camera" },
  { id: "shortcuts", label: "Shortcuts", icon: "keyboard" },
  { id: "notifications", label: "Notifications", icon: "bell" },
  { id: "appearance", label: "Appearance", icon: "palette" },
];

export const shortcutList: readonly { action: string; keys: readonly string[] }[] = [
  { action: "Search and commands", keys: ["Ctrl", "K"] },
  { action: "Code · Workflows · Factory", keys: ["Ctrl", "1–3"] },
  { action: "Previous terminal", keys: ["Ctrl", "["] },
  { action: "Next terminal", keys: ["Ctrl", "]"] },
  { action: "Previous project", keys: ["Ctrl", "Shift", "["] },
  { action: "Next project", keys: ["Ctrl", "Shift", "]"] },
  { action: "Close dialog / menu", keys: ["Esc"] },
  { action: "Confirm dialog", keys: ["Enter"] },
];

/** Quick choices of the default shell for the platform the web view reports. */
export function shellPresets(platform: string): string[] {
  return /win/i.test(platform) ? ["powershell.exe", "pwsh.exe", "cmd.exe", "wsl.exe"] : ["/bin/zsh", "/bin/bash", "/bin/fish"];
}

export type ThemeFilterId = "all" | "dark" | "light";

export const themeFilters: readonly { id: ThemeFilterId; label: string; icon?: IconName }[] = [
  { id: "all", label: "All" },
  { id: "dark", label: "Dark", icon: "moon" },
  { id: "light", label: "Light", icon: "sun" },
];

export function themesFor<T extends Pick<ThemeRecord, "mode">>(list: readonly T[], filter: ThemeFilterId): T[] {
  return filter === "all" ? [...list] : list.filter((theme) => theme.mode === filter);
}
