// Puts the settings view into the shell.
import { registerShellView } from "../../ui/slots";
import { SettingsView } from "./SettingsView";

export function registerSettingsView(): void {
  registerShellView("SettingsView", SettingsView);
}
