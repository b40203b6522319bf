// Puts the workflows area's views into their places in the shell when the application module loads.
import { createElement, lazy, Suspense } from "react";
import type { Project } from "../shell/state/types";
import { registerShellView } from "../shell/ui/slots";
import { LocalAgentPane } from "./LocalAgentPane";

// The Workflows mode loads on first use, so the main module stays small.
const WorkflowsView = lazy(() => import("./views/WorkflowsView"));

registerShellView("LocalAgentPane", LocalAgentPane);
registerShellView("WorkflowsView", ({ project }: { project: Project }) =>
  createElement(Suspense, { fallback: null }, createElement(WorkflowsView, { project })),
);
