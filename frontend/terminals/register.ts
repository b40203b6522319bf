// Puts the terminal board into its place in the shell when the application module loads.
import { registerShellView } from "../shell/ui/slots";
import { TerminalGrid } from "./TerminalGrid";

registerShellView("TerminalGrid", TerminalGrid);
