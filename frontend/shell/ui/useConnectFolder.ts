// `connect(folder?, name?)` for views: adds a project from a folder, or selects the project that
// already has it, asking for the folder with the native chooser when none is given.
import { useCallback, useRef } from "react";
import { connectFolder } from "../../projects/model/connectFolder";
import { chooseProjectFolder } from "../commands";
import type { Workspace } from "../state/types";
import { useApp } from "./app-store";

/** `connect(folder?, name?)` over the store and the native folder dialog. */
export function useConnectFolder(): (folder?: string | null, name?: string | null) => Promise<Workspace | null> {
  const { state, actions } = useApp();
  const workspaces = useRef(state.workspaces);
  workspaces.current = state.workspaces;
  return useCallback(
    (folder?: string | null, name?: string | null) =>
      connectFolder({ workspaces: () => workspaces.current, actions, choose: () => chooseProjectFolder() }, folder, name),
    [actions],
  );
}
