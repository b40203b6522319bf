// Puts the terminal board and the new-terminal menu into their places in the shell when the
// application module loads. The board (with xterm.js, most of the page's code) loads with the
// first board the shell shows, never before.
import { lazyView } from "../ui/lazy-view";
import { registerShellView } from "../ui/slots";
import { NewTerminalMenu } from "./NewTerminalMenu";

registerShellView(
  "TerminalGrid",
  lazyView(() => import("./TerminalGrid").then((m) => m.TerminalGrid), { preload: false }),
);
registerShellView("NewTerminalMenu", NewTerminalMenu);
