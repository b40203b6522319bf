// Hangs the Connections page into the settings view.
import { registerSettingsPage } from "../../ui/slots";
import { ConnectionsSettings } from "./ConnectionsSettings";

export function registerConnectionsPage(): void {
  registerSettingsPage("connections", ConnectionsSettings);
}
