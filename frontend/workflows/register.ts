// Puts the workflows area's views into their places in the shell when the application module loads.
import { registerShellView } from "../shell/ui/slots";
import { LocalAgentPane } from "./LocalAgentPane";

registerShellView("LocalAgentPane", LocalAgentPane);
