// Puts the workflows area's views into their places in the shell when the application module loads.
import type { Project } from "../state/types";
import { lazyView } from "../ui/lazy-view";
import { registerSettingsPage, registerShellView } from "../ui/slots";
import type { LocalAgentPaneProps } from "./model/codeAgent";

// The Workflows and Factory modes and the "AI Machines" page load on first use (or when the page
// is idle), so the first script stays small.
registerShellView(
  "WorkflowsView",
  lazyView<{ project: Project }>(() => import("./views/WorkflowsView").then((m) => m.default)),
);
registerShellView(
  "FactoryBoard",
  lazyView<{ project: Project }>(() => import("./factory/FactoryBoard").then((m) => m.default)),
);
registerSettingsPage(
  "machines",
  lazyView(() => import("./settings/AiMachinesSettings").then((m) => m.AiMachinesSettings)),
);
// The built-in agent's pane loads with the first board cell that holds it.
registerShellView(
  "LocalAgentPane",
  lazyView<LocalAgentPaneProps>(() => import("./agent-pane/LocalAgentPane").then((m) => m.default), { preload: false }),
);
