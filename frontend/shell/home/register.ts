// Puts Home into the shell.
import { registerShellView } from "../../ui/slots";
import { HomeView } from "./HomeView";

export function registerHomeView(): void {
  registerShellView("HomeView", HomeView);
}
