// Puts the settings view into the shell; it loads on first use, or when the page is idle.
import { lazyView } from "../../ui/lazy-view";
import { registerShellView } from "../../ui/slots";

export function registerSettingsView(): void {
  registerShellView(
    "SettingsView",
    lazyView(() => import("./SettingsView").then((m) => m.SettingsView)),
  );
}
