// Small builders of application states for the store's tests.
import { defaultSettings } from "../settings/defaults";
import { sessionFields } from "../board";
import { emptyPersistedState } from "../persistence";
import type { AppState, TerminalRecord, Project } from "../types";

export function project(id: string, fields: Partial<Project> = {}): Project {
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

export function pane(id: string, projectId: string, fields: Partial<TerminalRecord> = {}): TerminalRecord {
  return {
    id,
    slotId: `slot_${id}`,
    projectId,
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
    ...sessionFields(),
    view: "workspace",
    ...fields,
  };
}

/** A state with project "w" active in Code mode and the given panes on its board. */
export function boardState(ids: string[], fields: Partial<AppState> = {}): AppState {
  return appState({
    projects: [project("w"), project("v")],
    activeProjectId: "w",
    terminals: ids.map((id) => pane(id, "w")),
    ...fields,
  });
}
