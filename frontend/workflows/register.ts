// Puts the workflows area's views into their places in the shell when the application module loads.
import { createElement, lazy, Suspense } from "react";
import type { Project } from "../state/types";
import { registerSettingsPage, registerShellView } from "../ui/slots";
import type { LocalAgentPaneProps } from "./model/codeAgent";
import { AiMachinesSettings } from "./settings/AiMachinesSettings";

// The Workflows mode loads on first use, so the main module stays small.
const WorkflowsView = lazy(() => import("./views/WorkflowsView"));
// And the Factory mode.
const FactoryBoard = lazy(() => import("./factory/FactoryBoard"));
// So does the built-in agent's pane, on the first board cell that holds it.
const LocalAgentPane = lazy(() => import("./agent-pane/LocalAgentPane"));

registerShellView("LocalAgentPane", (props: LocalAgentPaneProps) =>
  createElement(Suspense, { fallback: null }, createElement(LocalAgentPane, props)),
);
registerSettingsPage("machines", AiMachinesSettings);
registerShellView("WorkflowsView", ({ project }: { project: Project }) =>
  createElement(Suspense, { fallback: null }, createElement(WorkflowsView, { project })),
);
registerShellView("FactoryBoard", ({ project }: { project: Project }) =>
  createElement(Suspense, { fallback: null }, createElement(FactoryBoard, { project })),
);
