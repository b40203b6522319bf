// Unread completion marks: a pane that finished while its output was not on screen.
import type { AppState, TerminalRecord } from "./types";

/** The document is visible and has the focus. */
export function appIsVisible(): boolean {
  return document.visibilityState === "visible" && document.hasFocus();
}

export function completionSeenNow(state: AppState, t: TerminalRecord, appVisible: boolean): boolean {
  if (!appVisible || state.view !== "workspace" || state.settings.appMode !== "code" || state.creatingProject) return false;
  if (state.activeProjectId === null || t.projectId !== state.activeProjectId) return false;
  const max = state.maximizedByProject[t.projectId];
  return max === undefined || max === t.id;
}

/** Removes marks; the map (and the state) stay the same objects when none was set. */
export function dropMarks(state: AppState, ids: Iterable<string>): AppState {
  let next: Record<string, true> | null = null;
  for (const id of ids) {
    if (!(id in (next ?? state.unreadTerminalCompletions))) continue;
    next ??= { ...state.unreadTerminalCompletions };
    delete next[id];
  }
  return next ? { ...state, unreadTerminalCompletions: next } : state;
}

export function setMark(state: AppState, id: string): AppState {
  if (state.unreadTerminalCompletions[id]) return state;
  return { ...state, unreadTerminalCompletions: { ...state.unreadTerminalCompletions, [id]: true } };
}

/** The panes of the active project on screen: the maximised one, else all of them. */
export function visiblePaneIds(state: AppState): string[] {
  const key = state.activeProjectId;
  if (key === null) return [];
  const max = state.maximizedByProject[key];
  if (max !== undefined) return [max];
  return state.terminals.filter((t) => t.projectId === key).map((t) => t.id);
}

export function dropVisibleMarks(state: AppState): AppState {
  if (state.view !== "workspace" || state.creatingProject || state.activeProjectId === null) return state;
  return dropMarks(state, visiblePaneIds(state));
}

/** A pane finished (exit, or busy turning idle): mark it unless the user is looking at it. */
export function noteCompletion(state: AppState, t: TerminalRecord, appVisible: boolean): AppState {
  return completionSeenNow(state, t, appVisible) ? dropMarks(state, [t.id]) : setMark(state, t.id);
}
