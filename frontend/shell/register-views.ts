// Fills the shell's places with the areas' views; loaded once by the main window.
import { registerDockViews } from "../projects/dock/register";
import { registerBoardSetupViews } from "../terminals/setup/register";
import { registerHomeView } from "./home/register";
import { registerInboxView } from "./inbox/register";
import { registerProjectViews } from "./projects/register";
import { registerSettingsView } from "./settings-view/register";

registerProjectViews();
registerBoardSetupViews();
registerDockViews();
registerSettingsView();
registerHomeView();
registerInboxView();
