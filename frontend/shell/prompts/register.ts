// Puts the prompt library into the shell.
import { registerShellView } from "../../ui/slots";
import { PromptLibrary } from "./PromptLibrary";

export function registerPromptLibraryView(): void {
  registerShellView("PromptLibrary", PromptLibrary);
}
