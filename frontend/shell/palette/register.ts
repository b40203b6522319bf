// Puts the command palette into the shell; it loads when first opened, or when the page is idle.
import { lazyView } from "../../ui/lazy-view";
import { registerShellView } from "../../ui/slots";
import type { CommandPaletteProps } from "./CommandPalette";

export function registerPaletteView(): void {
  registerShellView(
    "CommandPalette",
    lazyView<CommandPaletteProps>(() => import("./CommandPalette").then((m) => m.CommandPalette), { mountWhen: (p) => p.open }),
  );
}
