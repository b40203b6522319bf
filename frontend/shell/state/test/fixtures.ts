// Small builders of application states for the store's tests.
import { defaultSettings } from "../settings/defaults";
import { emptyPersistedState } from "../persistence";
import type { AppState, TerminalRecord, Workspace } from "../types";

export function workspace(id: string, fields: Partial<Workspace> = {}): Workspace {
  return {
    id,
    name: id,
    nameCustom: false,
    path: `/p/${id}`,
    type: "terminal",
    compute: "local",
    createdAt: "2026-01-01T00:00:00.000Z",
    lastOpenedAt: "2026-01-01T00:00:00.000Z",
    ...fields,
  };
}

export function pane(id: string, workspaceId: string, fields: Partial<TerminalRecord> = {}): TerminalRecord {
  return {
    id,
    slotId: `slot_${id}`,
    workspaceId,
    name: `Terminal ${id}`,
    status: "idle",
    exitCode: null,
    createdAt: "2026-01-01T00:00:00.000Z",
    ...fields,
  };
}

export function appState(fields: Partial<AppState> = {}): AppState {
  return {
    ...emptyPersistedState(),
    settings: { ...defaultSettings, machines: [] },
    terminals: [],
    laneByTerminal: {},
    unreadTerminalCompletions: {},
    activeTerminalByWorkspace: {},
    maximizedByWorkspace: {},
    layoutByWorkspace: {},
    creatingWorkspace: false,
    view: "workspace",
    ...fields,
  };
}

/** A state with project "w" active in Code mode and the given panes on its board. */
export function boardState(ids: string[], fields: Partial<AppState> = {}): AppState {
  return appState({
    workspaces: [workspace("w"), workspace("v")],
    activeWorkspaceId: "w",
    terminals: ids.map((id) => pane(id, "w")),
    ...fields,
  });
}
