// The projects rail and tabs, and what other areas use of them.
export { connectFolder } from "../../projects/model/connectFolder";
export { useConnectFolder } from "../../ui/useConnectFolder";
export { samePath } from "../../projects/model/paths";
export { ProjectRow, type ProjectRowProps } from "./ProjectRow";
export { ProjectsSidebar } from "./ProjectsSidebar";
export { ProjectTabs } from "./ProjectTabs";
export { registerProjectViews } from "./register";
export {
  onWorkflowFocusRequest,
  requestEditWorkflow,
  requestNewWorkflow,
  takeWorkflowFocusRequest,
  type WorkflowFocusRequest,
} from "../../ui/workflowFocus";
