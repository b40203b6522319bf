// The named actions of the application: each prepares its reducer action (ids, times, the
// commands a pane will run) and dispatches it. What an action means for the world outside (killing
// a pane's session, tearing its lane down) is done by the effects that listen to the store.
import { layoutSignature, type LayoutNode, type SplitDir } from "../terminals/model/layout";
import { freshSessionCommand, isClaudeCommand, resolveAgentSession, withContinue } from "../terminals/model/sessionFlags";
import { isCodeAgentCommand, resolveAgentCommand } from "../workflows/model/codeAgent";
import { defaultMachine } from "../workflows/model/machines";
import type { AppSettings } from "./settings/defaults";
import type { AppAction } from "./actions";
import { makeTerminalRecord, type TerminalSeed } from "./board";
import { appIsVisible } from "./completionMarks";
import { makeId, nowIso } from "./ids";
import type {
  AppState,
  BoardTemplate,
  Compute,
  RecentSetup,
  TerminalRecord,
  TerminalSetup,
  TerminalStatus,
  View,
  Project,
  ProjectType,
} from "./types";

export interface AppActions {
  addProject(name: string, path: string, type?: ProjectType, compute?: Compute, relayProvider?: string): Project;
  patchProject(id: string, patch: Partial<Project>): void;
  removeProject(id: string): void;
  startNewProject(): void;
  cancelNewProject(): void;
  renameProject(id: string, name: string): void;
  reorderProject(fromId: string, toId: string): void;
  setActiveProject(id: string): void;
  addTerminal(key: string, saved?: TerminalSeed): TerminalRecord;
  splitTerminal(key: string, fromId: string, dir: SplitDir): void;
  switchTerminalAgent(id: string, command: string, profileTag?: string, options?: { resume?: boolean }): void;
  restoreBoard(projectId: string): void;
  removeTerminal(id: string): void;
  renameTerminal(id: string, name: string): void;
  swapTerminals(idA: string, idB: string): void;
  clearPending(id: string): void;
  setCodeModel(id: string, command: string): void;
  setTerminalSession(id: string, command: string, agentSessionId: string): void;
  setActiveTerminal(projectId: string, terminalId: string): void;
  setMaximized(key: string, id: string | null): void;
  setLayout(key: string, layout: LayoutNode | null): void;
  setTerminalStatus(id: string, status: TerminalStatus, exitCode?: number | null): void;
  setTerminalBusy(id: string, busy: boolean): void;
  upsertFolder(path: string, name: string): void;
  pinFolder(path: string, pinned: boolean): void;
  renameFolder(path: string, name: string): void;
  removeFolder(path: string): void;
  addTemplate(template: Omit<BoardTemplate, "id" | "createdAt">): BoardTemplate;
  removeTemplate(id: string): void;
  renameTemplate(id: string, name: string): void;
  reorderTemplate(fromId: string, toId: string): void;
  saveTerminalSetup(setup: TerminalSetup): void;
  upsertRecent(setup: Omit<RecentSetup, "id" | "usedAt">): void;
  updateSettings(patch: Partial<AppSettings>): void;
  setView(view: View): void;
  toggleSidebar(): void;
}

/** Identifies a recent setup: the same folder, board shape and agent make one entry. */
export function recentSetupId(setup: Pick<RecentSetup, "folderPath" | "layout" | "agent">): string {
  return `${setup.folderPath}::${layoutSignature(setup.layout)}::${setup.agent.agentId}:${setup.agent.mode}`;
}

export function createAppActions(dispatch: (a: AppAction) => void, latest: () => AppState): AppActions {
  // Pane numbers count across projects for the life of the page.
  let paneCounter = 0;

  const addTerminal = (key: string, saved?: TerminalSeed): TerminalRecord => {
    paneCounter += 1;
    const terminal = makeTerminalRecord(key, paneCounter, saved);
    dispatch({ type: "ADD_TERMINAL", terminal });
    return terminal;
  };

  return {
    addProject(name, path, type = "terminal", compute = "local", relayProvider) {
      const now = nowIso();
      const project: Project = {
        id: makeId("ws"),
        name: name.trim() || "Untitled workspace",
        nameCustom: false,
        path,
        type,
        compute,
        createdAt: now,
        lastOpenedAt: now,
      };
      if (relayProvider !== undefined) project.relayProvider = relayProvider;
      dispatch({ type: "ADD_PROJECT", project });
      return project;
    },
    patchProject: (id, patch) => dispatch({ type: "PATCH_PROJECT", id, patch }),
    removeProject: (id) => dispatch({ type: "REMOVE_PROJECT", id }),
    startNewProject: () => dispatch({ type: "START_NEW_PROJECT" }),
    cancelNewProject: () => dispatch({ type: "CANCEL_NEW_PROJECT" }),
    renameProject: (id, name) => dispatch({ type: "RENAME_PROJECT", id, name: name.trim() || "Untitled workspace" }),
    reorderProject: (fromId, toId) => dispatch({ type: "REORDER_PROJECT", fromId, toId }),
    setActiveProject: (id) => dispatch({ type: "SET_ACTIVE_PROJECT", id, at: nowIso() }),
    addTerminal,
    splitTerminal(key, fromId, dir) {
      const from = latest().terminals.find((t) => t.id === fromId && t.projectId === key);
      if (!from) return;
      paneCounter += 1;
      const source = from.command ?? from.pendingCommand;
      const command = source ? freshSessionCommand(source) : undefined;
      const terminal = makeTerminalRecord(key, paneCounter, {
        shell: from.shell,
        shellArgs: from.shellArgs,
        profileTag: from.profileTag,
        command: command || undefined,
      });
      dispatch({ type: "SPLIT_TERMINAL", key, fromId, dir, terminal });
    },
    switchTerminalAgent(id, command, profileTag, options = {}) {
      const pane = latest().terminals.find((t) => t.id === id);
      if (!pane) return;
      const session = resolveAgentSession(command, pane.agentSessionId, options.resume);
      dispatch({
        type: "SWITCH_TERMINAL_AGENT",
        oldId: id,
        newId: makeId("term"),
        command: session.command || undefined,
        profileTag,
        agentSessionId: session.agentSessionId,
        resolvingSession: session.resolvingSession,
        at: nowIso(),
      });
    },
    restoreBoard(projectId) {
      const state = latest();
      const board = state.projectBoards[projectId];
      if (!board || board.terminals.length === 0 || !state.projects.some((w) => w.id === projectId)) return;
      const resume = state.settings.resumeAgentSessions === true;
      const run = resume || state.settings.reopenAgents === true;
      const m = defaultMachine(state.settings);
      const machine = { endpoint: m?.endpoint ?? "", model: m?.model ?? "" };
      let first: TerminalRecord | null = null;
      for (const saved of board.terminals) {
        const prepared = saved.command ? resolveAgentCommand(saved.command, machine) || undefined : undefined;
        const launch =
          prepared && resume && !isClaudeCommand(prepared) && !isCodeAgentCommand(prepared) ? withContinue(prepared) : prepared;
        const seed: TerminalSeed = {
          name: saved.name,
          nameCustom: saved.nameCustom,
          slotId: saved.slotId,
          shell: saved.shell,
          shellArgs: saved.shellArgs,
          agentSessionId: saved.agentSessionId,
          resumeSession: resume,
        };
        if (run && launch) {
          seed.command = launch;
          seed.profileTag = saved.profileTag;
        } else if (prepared) {
          seed.pendingCommand = prepared;
        } else {
          seed.profileTag = saved.profileTag;
        }
        const record = addTerminal(projectId, seed);
        first ??= record;
      }
      dispatch({ type: "SET_LAYOUT", key: projectId, layout: board.layout });
      if (first) dispatch({ type: "SET_ACTIVE_TERMINAL", projectId, terminalId: first.id });
    },
    removeTerminal: (id) => dispatch({ type: "REMOVE_TERMINAL", id }),
    renameTerminal: (id, name) => dispatch({ type: "RENAME_TERMINAL", id, name: name.trim() }),
    swapTerminals: (idA, idB) => dispatch({ type: "SWAP_TERMINALS", idA, idB }),
    clearPending: (id) => dispatch({ type: "CLEAR_PENDING", id }),
    setCodeModel: (id, command) => dispatch({ type: "SET_CODE_MODEL", id, command }),
    setTerminalSession: (id, command, agentSessionId) => dispatch({ type: "SET_TERMINAL_SESSION", id, command, agentSessionId }),
    setActiveTerminal: (projectId, terminalId) => dispatch({ type: "SET_ACTIVE_TERMINAL", projectId, terminalId }),
    setMaximized: (key, id) => dispatch({ type: "SET_MAXIMIZED", key, id }),
    setLayout: (key, layout) => dispatch({ type: "SET_LAYOUT", key, layout }),
    setTerminalStatus: (id, status, exitCode) =>
      dispatch({ type: "SET_TERMINAL_STATUS", id, status, exitCode, appVisible: appIsVisible() }),
    setTerminalBusy: (id, busy) => dispatch({ type: "SET_TERMINAL_BUSY", id, busy, appVisible: appIsVisible() }),
    upsertFolder: (path, name) => dispatch({ type: "UPSERT_FOLDER", path, name, at: nowIso() }),
    pinFolder: (path, pinned) => dispatch({ type: "PIN_FOLDER", path, pinned }),
    renameFolder: (path, name) => dispatch({ type: "RENAME_FOLDER", path, name }),
    removeFolder: (path) => dispatch({ type: "REMOVE_FOLDER", path }),
    addTemplate(template) {
      const full: BoardTemplate = { ...template, id: makeId("tpl"), createdAt: nowIso() };
      dispatch({ type: "ADD_TEMPLATE", template: full });
      return full;
    },
    removeTemplate: (id) => dispatch({ type: "REMOVE_TEMPLATE", id }),
    renameTemplate: (id, name) => dispatch({ type: "RENAME_TEMPLATE", id, name }),
    reorderTemplate: (fromId, toId) => dispatch({ type: "REORDER_TEMPLATE", fromId, toId }),
    saveTerminalSetup: (setup) => dispatch({ type: "SAVE_TERMINAL_SETUP", setup }),
    upsertRecent: (setup) => dispatch({ type: "UPSERT_RECENT", setup: { ...setup, id: recentSetupId(setup), usedAt: nowIso() } }),
    updateSettings: (patch) => dispatch({ type: "UPDATE_SETTINGS", patch }),
    setView: (view) => dispatch({ type: "SET_VIEW", view }),
    toggleSidebar: () => dispatch({ type: "TOGGLE_SIDEBAR" }),
  };
}
