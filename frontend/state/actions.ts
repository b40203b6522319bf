// The reducer's action objects. An action that stamps a time carries it in `at`, so the
// reducer never reads the clock.
import type { LayoutNode, SplitDir } from "../terminals/model/layout";
import type { AppSettings } from "./settings/defaults";
import type { BoardTemplate, LaneState, RecentSetup, TerminalRecord, TerminalSetup, TerminalStatus, View, Project } from "./types";

export type AppAction =
  | { type: "ADD_PROJECT"; project: Project }
  | { type: "REMOVE_PROJECT"; id: string }
  | { type: "RENAME_PROJECT"; id: string; name: string }
  | { type: "REORDER_PROJECT"; fromId: string; toId: string }
  | { type: "PATCH_PROJECT"; id: string; patch: Partial<Project> }
  | { type: "SET_ACTIVE_PROJECT"; id: string; at: string }
  | { type: "ADD_TERMINAL"; terminal: TerminalRecord }
  | { type: "SPLIT_TERMINAL"; key: string; fromId: string; dir: SplitDir; terminal: TerminalRecord }
  | {
      type: "SWITCH_TERMINAL_AGENT";
      oldId: string;
      newId: string;
      command?: string;
      profileTag?: string;
      agentSessionId?: string;
      resolvingSession?: boolean;
      at: string;
    }
  | { type: "REMOVE_TERMINAL"; id: string }
  | { type: "RENAME_TERMINAL"; id: string; name: string }
  | { type: "SWAP_TERMINALS"; idA: string; idB: string }
  | { type: "SET_CODE_MODEL"; id: string; command: string }
  | { type: "SET_TERMINAL_SESSION"; id: string; command: string; agentSessionId: string }
  | { type: "CLEAR_PENDING"; id: string }
  | { type: "SET_TERMINAL_STATUS"; id: string; status: TerminalStatus; exitCode?: number | null; appVisible: boolean }
  | { type: "SET_TERMINAL_BUSY"; id: string; busy: boolean; appVisible: boolean }
  | { type: "MARK_VISIBLE_TERMINAL_COMPLETIONS_READ" }
  | { type: "SET_LANE"; id: string; patch: Partial<LaneState> }
  | { type: "SET_ACTIVE_TERMINAL"; projectId: string; terminalId: string }
  | { type: "SET_MAXIMIZED"; key: string; id: string | null }
  | { type: "SET_LAYOUT"; key: string; layout: LayoutNode | null }
  | { type: "START_NEW_PROJECT" }
  | { type: "CANCEL_NEW_PROJECT" }
  | { type: "UPSERT_FOLDER"; path: string; name: string; at: string }
  | { type: "PIN_FOLDER"; path: string; pinned: boolean }
  | { type: "RENAME_FOLDER"; path: string; name: string }
  | { type: "REMOVE_FOLDER"; path: string }
  | { type: "ADD_TEMPLATE"; template: BoardTemplate }
  | { type: "REMOVE_TEMPLATE"; id: string }
  | { type: "RENAME_TEMPLATE"; id: string; name: string }
  | { type: "REORDER_TEMPLATE"; fromId: string; toId: string }
  | { type: "SAVE_TERMINAL_SETUP"; setup: TerminalSetup }
  | { type: "UPSERT_RECENT"; setup: RecentSetup }
  | { type: "UPDATE_SETTINGS"; patch: Partial<AppSettings> }
  | { type: "SET_VIEW"; view: View }
  | { type: "TOGGLE_SIDEBAR" };
