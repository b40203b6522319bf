// Puts the command palette into the shell.
import { registerShellView } from "../../ui/slots";
import { CommandPalette } from "./CommandPalette";

export function registerPaletteView(): void {
  registerShellView("CommandPalette", CommandPalette);
}
