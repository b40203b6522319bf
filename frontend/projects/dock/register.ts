// Puts the project dock beside the board; it loads on first use, so the main module stays small.
import { createElement, lazy, Suspense } from "react";
import type { Project } from "../../state/types";
import { registerShellView } from "../../ui/slots";

const ProjectDock = lazy(() => import("./ProjectDock"));

export function registerDockViews(): void {
  registerShellView("ProjectDock", ({ project }: { project: Project }) =>
    createElement(Suspense, { fallback: null }, createElement(ProjectDock, { project })),
  );
}
