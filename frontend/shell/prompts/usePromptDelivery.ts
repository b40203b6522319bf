// Delivering a saved prompt: typed into the active terminal through its pane's paste (never with
// Enter, so nothing runs by itself), or copied to the clipboard when no terminal can take it.
import { useCallback, useMemo, useRef } from "react";
import { errorText } from "../../platform/ipc";
import { FOCUS_TERMINAL_EVENT } from "../keyboard/shortcuts";
import type { AppState } from "../../state";
import { useAppSelector } from "../../ui/app-store";
import { copyText } from "../../ui/clipboard";
import { pasteIntoTerminal, toTerminalInput } from "../../ui/terminal-paste";
import { useToast } from "../../ui/toasts";

export interface PromptDelivery {
  /** Whether a terminal can receive a prompt now. */
  canInsert: boolean;
  /** Types the text into the target terminal; false when nothing was typed. */
  insert(text: string): Promise<boolean>;
  copy(text: string): Promise<void>;
  /** `insert` when a terminal can take it, else `copy`. */
  deliver(text: string): Promise<void>;
}

/**
 * The terminal a prompt goes to: the active project's active terminal, while the workspace shows
 * Code mode and that terminal is alive.
 */
export function promptTarget(state: AppState): string | null {
  if (state.view !== "workspace" || state.settings.appMode !== "code" || !state.activeProjectId) return null;
  const id = state.activeTerminalByProject[state.activeProjectId];
  const terminal = id ? state.terminals.find((t) => t.id === id) : undefined;
  if (!terminal || terminal.status === "exited" || terminal.status === "failed") return null;
  return terminal.id;
}

export function usePromptDelivery(): PromptDelivery {
  const target = useAppSelector(promptTarget);
  const toast = useToast();
  const targetRef = useRef(target);
  targetRef.current = target;

  const copy = useCallback(
    async (text: string) => {
      if (text === "") {
        toast.show("This prompt is empty.", "error");
        return;
      }
      try {
        await copyText(text);
      } catch (e) {
        toast.show(errorText(e), "error");
        return;
      }
      toast.show("Copied", "success");
    },
    [toast],
  );

  const insert = useCallback(
    async (text: string) => {
      const id = targetRef.current;
      if (!id) return false;
      const input = toTerminalInput(text);
      if (text.trim() === "" || input.trim() === "") {
        toast.show("This prompt is empty.", "error");
        return false;
      }
      try {
        await pasteIntoTerminal(id, input);
      } catch (e) {
        toast.show(`Couldn't type into the terminal: ${errorText(e)}`, "error");
        return false;
      }
      setTimeout(() => window.dispatchEvent(new CustomEvent(FOCUS_TERMINAL_EVENT, { detail: id })), 0);
      return true;
    },
    [toast],
  );

  const deliver = useCallback(
    async (text: string) => {
      if (targetRef.current) await insert(text);
      else await copy(text);
    },
    [insert, copy],
  );

  return useMemo(() => ({ canInsert: target !== null, insert, copy, deliver }), [target, insert, copy, deliver]);
}
