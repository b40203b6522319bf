// Puts the project settings dialog in the shell; it loads on first use, so the main module stays small.
import { createElement, lazy, Suspense } from "react";
import type { Project } from "../../state/types";
import { registerShellView } from "../../ui/slots";

const ProjectSettings = lazy(() => import("./ProjectSettings").then((m) => ({ default: m.ProjectSettings })));

export function registerProjectSettingsView(): void {
  registerShellView("ProjectSettings", ({ project, onClose }: { project: Project; onClose(): void }) =>
    createElement(Suspense, { fallback: null }, createElement(ProjectSettings, { open: true, project, onClose })),
  );
}
