// Puts the board pickers into the project view.
import { registerShellView } from "../../ui/slots";
import { NewProjectPicker, ProjectBoardDesigner, ProjectLauncher } from "./views";

export function registerBoardSetupViews(): void {
  registerShellView("NewProjectPicker", NewProjectPicker);
  registerShellView("ProjectLauncher", ProjectLauncher);
  registerShellView("BoardDesigner", ProjectBoardDesigner);
}
