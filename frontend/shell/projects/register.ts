// Puts the projects rail and the title bar's project tabs into the shell.
import { createElement } from "react";
import { registerShellView } from "../../ui/slots";
import { ProjectsSidebar } from "./ProjectsSidebar";
import { ProjectTabs } from "./ProjectTabs";

export function registerProjectViews(): void {
  registerShellView("ProjectsSidebar", ({ openProjectSettings }) =>
    createElement(ProjectsSidebar, { onOpenProjectSettings: openProjectSettings }),
  );
  registerShellView("ProjectTabs", ProjectTabs);
}
