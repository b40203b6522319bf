// Puts the workflows area's views into their places in the shell when the application module loads.
import { registerSettingsPage, registerShellView } from "../shell/ui/slots";
import { LocalAgentPane } from "./LocalAgentPane";
import { AiMachinesSettings } from "./settings/AiMachinesSettings";

registerShellView("LocalAgentPane", LocalAgentPane);
registerSettingsPage("machines", AiMachinesSettings);
