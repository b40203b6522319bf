// Hangs the "Halvex Voice" page into the settings view.
import { registerSettingsPage } from "../ui/slots";
import VoiceAppSettings from "./VoiceAppSettings";

export function registerVoiceAppPage(): void {
  registerSettingsPage("voice", VoiceAppSettings);
}
