// The application-wide shortcuts. They listen on the window in the capture phase, so they run
// before every other handler of the page (the focused terminal included), match the physical key
// with exact modifiers, and stop the event only when they act.
import { useEffect, useRef } from "react";
import type { AppActions } from "../../state/appActions";
import type { AppMode } from "../../state/settings/defaults";
import type { AppState } from "../../state/types";
import { activeKeyOf, useAppActions, useAppStateReader } from "../../ui/app-store";

export const FOCUS_TERMINAL_EVENT = "halvex:focus-terminal";

export type ShortcutAction =
  | { kind: "palette" }
  | { kind: "cheatSheet" }
  | { kind: "mode"; mode: AppMode }
  | { kind: "terminal"; step: 1 | -1 }
  | { kind: "project"; step: 1 | -1 };

const MODE_KEYS: Record<string, AppMode> = { Digit1: "code", Digit2: "agents", Digit3: "factory" };

type KeyFacts = Pick<KeyboardEvent, "code" | "ctrlKey" | "metaKey" | "altKey" | "shiftKey" | "isComposing">;

/** What a key press asks for, or null when it is not one of the shortcuts. */
export function matchShortcut(e: KeyFacts): ShortcutAction | null {
  if (e.isComposing || e.altKey) return null;
  const { code, ctrlKey: ctrl, metaKey: meta, shiftKey: shift } = e;
  if (code === "KeyK") return (ctrl || meta) && !shift ? { kind: "palette" } : null;
  if (!ctrl || meta) return null;
  if (code === "KeyH") return shift ? null : { kind: "cheatSheet" };
  if (code in MODE_KEYS) return shift ? null : { kind: "mode", mode: MODE_KEYS[code] };
  if (code === "BracketRight" || code === "BracketLeft") {
    const step = code === "BracketRight" ? 1 : -1;
    return shift ? { kind: "project", step } : { kind: "terminal", step };
  }
  return null;
}

function claim(e: KeyboardEvent): void {
  e.preventDefault();
  e.stopImmediatePropagation();
}

/** Steps the active project's focused pane; false when there is nothing to step between. */
export function stepTerminal(state: AppState, actions: AppActions, step: 1 | -1): boolean {
  const activeKey = activeKeyOf(state);
  const list = state.terminals.filter((t) => t.projectId === activeKey);
  if (list.length < 2) return false;
  const at = list.findIndex((t) => t.id === state.activeTerminalByProject[activeKey]);
  const target = list[((at < 0 ? 0 : at) + step + list.length) % list.length];
  actions.setActiveTerminal(activeKey, target.id);
  const maximized = state.maximizedByProject[activeKey];
  if (maximized && list.some((t) => t.id === maximized)) actions.setMaximized(activeKey, target.id);
  window.dispatchEvent(new CustomEvent(FOCUS_TERMINAL_EVENT, { detail: target.id }));
  return true;
}

/** Makes the neighbouring project active; false with fewer than two projects. */
export function stepProject(state: AppState, actions: AppActions, step: 1 | -1): boolean {
  const { projects, activeProjectId } = state;
  if (projects.length < 2) return false;
  const at = Math.max(
    0,
    projects.findIndex((w) => w.id === activeProjectId),
  );
  actions.setActiveProject(projects[(at + step + projects.length) % projects.length].id);
  return true;
}

/** The palette, cheat-sheet and mode shortcuts. */
export function useAppShortcuts(handlers: { togglePalette(): void; toggleCheatSheet(): void }): void {
  const actions = useAppActions();
  const latestHandlers = useRef(handlers);
  latestHandlers.current = handlers;
  useEffect(() => {
    const onKeyDown = (e: KeyboardEvent) => {
      const action = matchShortcut(e);
      if (!action) return;
      if (action.kind === "palette") {
        claim(e);
        latestHandlers.current.togglePalette();
      } else if (action.kind === "cheatSheet") {
        claim(e);
        latestHandlers.current.toggleCheatSheet();
      } else if (action.kind === "mode") {
        claim(e);
        actions.updateSettings({ appMode: action.mode });
        actions.setView("workspace");
      }
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, [actions]);
}

/** The bracket shortcuts: step through the active project's panes, or through the projects. */
export function useNavigationShortcuts(): void {
  const actions = useAppActions();
  const read = useAppStateReader();
  useEffect(() => {
    const onKeyDown = (e: KeyboardEvent) => {
      const action = matchShortcut(e);
      if (action?.kind === "terminal" && stepTerminal(read(), actions, action.step)) claim(e);
      else if (action?.kind === "project" && stepProject(read(), actions, action.step)) claim(e);
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, [actions, read]);
}
