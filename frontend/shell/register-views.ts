// Fills the shell's places with the areas' views; loaded once by the main window.
import { registerBoardSetupViews } from "../terminals/setup/register";
import { registerConnectionsPage } from "../projects/connections/register";
import { registerDockViews } from "../projects/dock/register";
import { registerHomeView } from "./home/register";
import { registerInboxView } from "./inbox/register";
import { registerProjectSettingsView } from "../projects/settings/register";
import { registerPaletteView } from "./palette/register";
import { registerPromptLibraryView } from "./prompts/register";
import { registerProjectViews } from "./projects/register";
import { registerSettingsView } from "./settings-view/register";
import { registerVoiceAppPage } from "../voice-app/register";
import { registerShellView } from "../ui/slots";
import { registerVoiceViews } from "../voice/register";
import { WhatsNewDialog } from "./chrome/WhatsNewDialog";

registerProjectViews();
registerBoardSetupViews();
registerDockViews();
registerConnectionsPage();
registerProjectSettingsView();
registerSettingsView();
registerVoiceAppPage();
registerHomeView();
registerInboxView();
registerPaletteView();
registerPromptLibraryView();
registerVoiceViews();
registerShellView("WhatsNewDialog", WhatsNewDialog);
