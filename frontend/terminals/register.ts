// Puts the terminal board and the new-terminal menu into their places in the shell when the
// application module loads.
import { registerShellView } from "../ui/slots";
import { NewTerminalMenu } from "./NewTerminalMenu";
import { TerminalGrid } from "./TerminalGrid";

registerShellView("TerminalGrid", TerminalGrid);
registerShellView("NewTerminalMenu", NewTerminalMenu);
