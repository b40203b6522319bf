// `connect(folder?, name?)` for views: adds a project from a folder, or selects the project that
// already has it, asking for the folder with the native chooser when none is given.
import { useCallback } from "react";
import { connectFolder } from "../projects/model/connectFolder";
import { chooseProjectFolder } from "../shell/commands";
import type { Project } from "../state/types";
import { useAppActions, useAppStateReader } from "./app-store";

/** `connect(folder?, name?)` over the store and the native folder dialog. */
export function useConnectFolder(): (folder?: string | null, name?: string | null) => Promise<Project | null> {
  const actions = useAppActions();
  const read = useAppStateReader();
  return useCallback(
    (folder?: string | null, name?: string | null) =>
      connectFolder({ projects: () => read().projects, actions, choose: () => chooseProjectFolder() }, folder, name),
    [actions, read],
  );
}
