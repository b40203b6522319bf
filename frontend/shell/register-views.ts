// Fills the shell's places with the areas' views; loaded once by the main window.
import { registerBoardSetupViews } from "../terminals/setup/register";
import { registerProjectViews } from "./projects/register";
import { registerSettingsView } from "./settings-view/register";

registerProjectViews();
registerBoardSetupViews();
registerDockViews();
registerSettingsView();
registerHomeView();
registerInboxView();
