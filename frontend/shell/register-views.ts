// Fills the shell's places with the areas' views; loaded once by the main window.
import { registerBoardSetupViews } from "../terminals/setup/register";
import { registerDockViews } from "../projects/dock/register";
import { registerPaletteView } from "./palette/register";
import { registerPromptLibraryView } from "./prompts/register";
import { registerProjectViews } from "./projects/register";
import { registerSettingsView } from "./settings-view/register";
import { registerShellView } from "./ui/slots";
import { WhatsNewDialog } from "./chrome/WhatsNewDialog";

registerProjectViews();
registerBoardSetupViews();
registerDockViews();
registerSettingsView();
registerPaletteView();
registerPromptLibraryView();
registerShellView("WhatsNewDialog", WhatsNewDialog);
