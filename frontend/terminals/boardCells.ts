// What a board cell reads and what its pane commands do: each cell reads its own record, so a
// change to one pane renders that pane's cell alone, and the commands read the record they act on
// at the moment they run.
import type { RefObject } from "react";
import type { AppState, TerminalRecord } from "../state";
import { useAppActions, useAppSelector, useAppStateReader } from "../ui/app-store";
import { isCodeAgentCommand } from "../workflows/model/codeAgent";
import { cliForCommand } from "./model/catalog";
import { isClaudeCommand, newUuid, withContinue, withSessionId } from "./model/sessionFlags";
import type { TerminalPaneHandle } from "./TerminalPane";

/** Equal records apart from the busy flag, which no cell shows (the rail and the close guard do). */
export function sameButBusy(a: TerminalRecord | undefined, b: TerminalRecord | undefined): boolean {
  if (a === b) return true;
  if (!a || !b) return false;
  const keys = new Set([...Object.keys(a), ...Object.keys(b)] as (keyof TerminalRecord)[]);
  keys.delete("busy");
  return [...keys].every((k) => Object.is(a[k], b[k]));
}

/** One pane's record as its cell shows it. */
export function useCellRecord(id: string): TerminalRecord | undefined {
  return useAppSelector((s) => s.terminals.find((t) => t.id === id), sameButBusy);
}

const recordOf = (state: AppState, id: string) => state.terminals.find((t) => t.id === id);

/** Starting a pane's pending command, switching its agent, and renewing a lost session. */
export function usePaneCommands(panes: RefObject<Map<string, TerminalPaneHandle>>) {
  const actions = useAppActions();
  const read = useAppStateReader();

  const onSessionMiss = (id: string) => {
    const t = recordOf(read(), id);
    if (!t || !t.command || !isClaudeCommand(t.command)) return undefined;
    const fresh = newUuid();
    const command = withSessionId(t.command, fresh);
    actions.setTerminalSession(id, command, fresh);
    return command;
  };

  const switchTo = (t: TerminalRecord, command: string, tag: string) => {
    const resume =
      !!t.command && command.trim() !== "" && cliForCommand(t.command)?.id === cliForCommand(command)?.id && !!cliForCommand(command);
    const launch = resume && !isClaudeCommand(command) && !isCodeAgentCommand(command) ? withContinue(command) : command;
    actions.switchTerminalAgent(t.id, launch, isCodeAgentCommand(command) ? "LOCAL" : tag, { resume });
  };

  const runPending = (id: string) => {
    const pending = recordOf(read(), id)?.pendingCommand;
    if (!pending) return;
    if (isCodeAgentCommand(pending)) {
      actions.switchTerminalAgent(id, pending, "LOCAL");
      return;
    }
    panes.current?.get(id)?.runCommand(pending);
    actions.clearPending(id);
  };

  return { onSessionMiss, switchTo, runPending };
}
