// Hangs the "Halvex Voice" page into the settings view; it loads with the page.
import { lazyView } from "../ui/lazy-view";
import { registerSettingsPage } from "../ui/slots";

export function registerVoiceAppPage(): void {
  registerSettingsPage(
    "voice",
    lazyView(() => import("./VoiceAppSettings").then((m) => m.default)),
  );
}
