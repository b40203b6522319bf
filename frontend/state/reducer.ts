// The one function that changes the application state. Every case returns a new state object, or
// the same one when nothing changed.
import type { AppAction } from "./actions";
import { dropMarks, dropVisibleMarks } from "./completionMarks";
import { terminalReducer } from "./terminalReducer";
import type { AppState, FolderEntry } from "./types";

const MAX_TEMPLATES = 30;
const MAX_RECENT_SETUPS = 6;

function omit<V>(map: Record<string, V>, key: string): Record<string, V> {
  if (!(key in map)) return map;
  const { [key]: _gone, ...rest } = map;
  return rest;
}

/** Moves the item with id `fromId` to the place of `toId`; the same list when either is missing. */
function reorder<T extends { id: string }>(list: T[], fromId: string, toId: string): T[] {
  if (fromId === toId) return list;
  const from = list.findIndex((x) => x.id === fromId);
  const to = list.findIndex((x) => x.id === toId);
  if (from < 0 || to < 0) return list;
  const out = list.slice();
  const [item] = out.splice(from, 1);
  out.splice(to, 0, item);
  return out;
}

function mapFolder(state: AppState, path: string, fn: (f: FolderEntry) => FolderEntry): AppState {
  if (!state.folderHistory.some((f) => f.path === path)) return state;
  return { ...state, folderHistory: state.folderHistory.map((f) => (f.path === path ? fn(f) : f)) };
}

function removeProject(state: AppState, id: string): AppState {
  if (!state.projects.some((w) => w.id === id)) return state;
  const projects = state.projects.filter((w) => w.id !== id);
  const goneIds = state.terminals.filter((t) => t.projectId === id).map((t) => t.id);
  let laneByTerminal = state.laneByTerminal;
  for (const t of goneIds) laneByTerminal = omit(laneByTerminal, t);
  const next: AppState = {
    ...state,
    projects,
    activeProjectId: state.activeProjectId === id ? (projects[0]?.id ?? null) : state.activeProjectId,
    terminals: state.terminals.filter((t) => t.projectId !== id),
    laneByTerminal,
    activeTerminalByProject: omit(state.activeTerminalByProject, id),
    maximizedByProject: omit(state.maximizedByProject, id),
    layoutByProject: omit(state.layoutByProject, id),
    projectBoards: omit(state.projectBoards, id),
  };
  return dropMarks(next, goneIds);
}

export function appReducer(state: AppState, action: AppAction): AppState {
  const terminalResult = terminalReducer(state, action);
  if (terminalResult !== undefined) return terminalResult;

  switch (action.type) {
    case "ADD_PROJECT":
      return {
        ...state,
        projects: [action.project, ...state.projects.filter((w) => w.id !== action.project.id)],
        activeProjectId: action.project.id,
        view: "workspace",
        creatingProject: false,
      };
    case "REMOVE_PROJECT":
      return removeProject(state, action.id);
    case "RENAME_PROJECT":
      if (!state.projects.some((w) => w.id === action.id)) return state;
      return {
        ...state,
        projects: state.projects.map((w) => (w.id === action.id ? { ...w, name: action.name, nameCustom: true } : w)),
      };
    case "REORDER_PROJECT": {
      const projects = reorder(state.projects, action.fromId, action.toId);
      return projects === state.projects ? state : { ...state, projects };
    }
    case "PATCH_PROJECT":
      if (!state.projects.some((w) => w.id === action.id)) return state;
      return {
        ...state,
        projects: state.projects.map((w) => (w.id === action.id ? { ...w, ...action.patch, id: w.id } : w)),
      };
    case "SET_ACTIVE_PROJECT": {
      if (!state.projects.some((w) => w.id === action.id)) return state;
      const next: AppState = {
        ...state,
        activeProjectId: action.id,
        view: "workspace",
        creatingProject: false,
        projects: state.projects.map((w) => (w.id === action.id ? { ...w, lastOpenedAt: action.at } : w)),
      };
      return dropMarks(
        next,
        state.terminals.filter((t) => t.projectId === action.id).map((t) => t.id),
      );
    }
    case "START_NEW_PROJECT":
      return { ...state, creatingProject: true, view: "workspace" };
    case "CANCEL_NEW_PROJECT":
      return state.creatingProject ? { ...state, creatingProject: false } : state;
    case "UPSERT_FOLDER": {
      const existing = state.folderHistory.find((f) => f.path === action.path);
      const entry: FolderEntry = existing
        ? { ...existing, useCount: existing.useCount + 1, lastUsedAt: action.at }
        : { path: action.path, name: action.name, pinned: false, useCount: 1, lastUsedAt: action.at };
      return { ...state, folderHistory: [entry, ...state.folderHistory.filter((f) => f.path !== action.path)] };
    }
    case "PIN_FOLDER":
      return mapFolder(state, action.path, (f) => ({ ...f, pinned: action.pinned }));
    case "RENAME_FOLDER": {
      const name = action.name.trim();
      return name ? mapFolder(state, action.path, (f) => ({ ...f, name })) : state;
    }
    case "REMOVE_FOLDER":
      if (!state.folderHistory.some((f) => f.path === action.path)) return state;
      return { ...state, folderHistory: state.folderHistory.filter((f) => f.path !== action.path) };
    case "ADD_TEMPLATE":
      return {
        ...state,
        templates: [action.template, ...state.templates.filter((t) => t.name !== action.template.name)].slice(0, MAX_TEMPLATES),
      };
    case "REMOVE_TEMPLATE":
      if (!state.templates.some((t) => t.id === action.id)) return state;
      return { ...state, templates: state.templates.filter((t) => t.id !== action.id) };
    case "RENAME_TEMPLATE":
      if (!state.templates.some((t) => t.id === action.id)) return state;
      return { ...state, templates: state.templates.map((t) => (t.id === action.id ? { ...t, name: action.name } : t)) };
    case "REORDER_TEMPLATE": {
      const templates = reorder(state.templates, action.fromId, action.toId);
      return templates === state.templates ? state : { ...state, templates };
    }
    case "SAVE_TERMINAL_SETUP":
      return { ...state, terminalSetup: action.setup };
    case "UPSERT_RECENT":
      return {
        ...state,
        recentSetups: [action.setup, ...state.recentSetups.filter((r) => r.id !== action.setup.id)].slice(0, MAX_RECENT_SETUPS),
      };
    case "UPDATE_SETTINGS":
      return { ...state, settings: { ...state.settings, ...action.patch } };
    case "SET_VIEW": {
      const next = state.view === action.view ? state : { ...state, view: action.view };
      return action.view === "workspace" ? dropVisibleMarks(next) : next;
    }
    case "TOGGLE_SIDEBAR":
      return { ...state, sidebarCollapsed: !state.sidebarCollapsed };
    default:
      return state;
  }
}
