// Puts the prompt library into the shell; it loads when first opened, or when the page is idle.
import { lazyView } from "../../ui/lazy-view";
import { registerShellView } from "../../ui/slots";
import type { PromptLibraryProps } from "./PromptLibrary";

export function registerPromptLibraryView(): void {
  registerShellView(
    "PromptLibrary",
    lazyView<PromptLibraryProps>(() => import("./PromptLibrary").then((m) => m.PromptLibrary), { mountWhen: (p) => p.open }),
  );
}
