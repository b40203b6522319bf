// Fills the shell's places with the areas' views; loaded once by the main window.
import { registerBoardSetupViews } from "../terminals/setup/register";
import { registerPaletteView } from "./palette/register";
import { registerProjectViews } from "./projects/register";
import { registerShellView } from "./ui/slots";
import { WhatsNewDialog } from "./chrome/WhatsNewDialog";

registerProjectViews();
registerBoardSetupViews();
registerPaletteView();
registerShellView("WhatsNewDialog", WhatsNewDialog);
