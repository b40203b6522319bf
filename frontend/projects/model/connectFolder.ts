// Adding a project from a folder, or selecting the project that already has it.
import { folderBaseName, type AppActions, type Project } from "../../state";
import { samePath } from "./paths";

export interface ConnectDeps {
  /** The projects as they are when the folder is known (the dialog may have been open a while). */
  projects(): Project[];
  actions: Pick<AppActions, "setActiveProject" | "upsertFolder" | "addProject">;
  choose(): Promise<string | null>;
}

/**
 * Selects the project of `folder` (asking for one when none is given), or adds it. Resolves to
 * that project, or null when no folder was chosen; a failing dialog counts as no choice.
 */
export async function connectFolder(deps: ConnectDeps, folder?: string | null, name?: string | null): Promise<Project | null> {
  let path = typeof folder === "string" && folder !== "" ? folder : null;
  if (path === null) {
    try {
      path = await deps.choose();
    } catch {
      return null;
    }
  }
  if (typeof path !== "string" || path === "") return null;
  const existing = deps.projects().find((w) => samePath(w.path, path));
  if (existing) {
    deps.actions.setActiveProject(existing.id);
    return existing;
  }
  const label = (name ?? "").trim() || folderBaseName(path);
  deps.actions.upsertFolder(path, label);
  return deps.actions.addProject(label, path, "terminal");
}
