// The relay that hands a hybrid project's heavier work to another computer.
import { invoke } from "../platform/ipc";

export interface RelayProject {
  id: string;
  name: string;
  path: string;
  provider: string;
}

/** Saves the project locally and registers it with the relay; failures arrive as the command's sentence. */
export function registerRelayProject(project: RelayProject): Promise<null> {
  return invoke<null>("relay_register_workspace", { ...project });
}
