// Hangs the Connections page into the settings view; it loads with the page.
import { lazyView } from "../../ui/lazy-view";
import { registerSettingsPage } from "../../ui/slots";

export function registerConnectionsPage(): void {
  registerSettingsPage(
    "connections",
    lazyView(() => import("./ConnectionsSettings").then((m) => m.ConnectionsSettings)),
  );
}
