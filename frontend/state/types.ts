// The records of the application state. Only the reducer changes them.
import type { LayoutNode } from "../terminals/model/layout";
import type { AppSettings } from "./settings/defaults";

/** Key of the board shown when no project is active. */
export const NO_PROJECT_KEY = "__no_workspace__";

export type ProjectType = "terminal" | "factory";
export type Compute = "local" | "hybrid";
export type View = "workspace" | "dashboard" | "inbox" | "settings";
export type TerminalStatus = "idle" | "running" | "exited" | "failed";

export interface Project {
  id: string;
  name: string;
  nameCustom: boolean;
  path: string;
  type: ProjectType;
  compute: Compute;
  relayProvider?: string;
  label?: string;
  targetBranch?: string;
  checkCommand?: string;
  missionId?: string;
  revuDidarevProjectId?: string;
  legacyTeamProjectId?: string;
  orchestrationStrategy?: string;
  crewModels?: Record<string, string>;
  createdAt: string;
  lastOpenedAt: string;
}

export interface TerminalRecord {
  id: string;
  slotId: string;
  projectId: string;
  name: string;
  nameCustom?: true;
  status: TerminalStatus;
  exitCode: number | null;
  busy?: boolean;
  shell?: string;
  shellArgs?: string[];
  profileTag?: string;
  command?: string;
  pendingCommand?: string;
  agentSessionId?: string;
  resolvingSession?: true;
  createdAt: string;
}

export interface LaneState {
  laneId: string | null;
  worktreePath: string | null;
  phase: "provisioning" | "ready" | "disabled";
  changed?: number;
}

export interface SavedTerminal {
  name: string;
  nameCustom?: boolean;
  slotId: string;
  shell?: string;
  shellArgs?: string[];
  profileTag?: string;
  command?: string;
  agentSessionId?: string;
}

export interface BoardSnapshot {
  layout: LayoutNode;
  terminals: SavedTerminal[];
}

export interface FolderEntry {
  path: string;
  name: string;
  pinned: boolean;
  useCount: number;
  lastUsedAt: string;
}

/** The board designer's choice of agent for a launch, a favourite or a recent setup. */
export interface BoardAgent {
  agentId: string;
  mode: string;
  customCommand?: string;
  model?: string;
  permission?: string;
}

export interface BoardTemplate {
  id: string;
  name: string;
  layout: LayoutNode;
  agent: BoardAgent;
  folderPath: string;
  folderName: string;
  createdAt: string;
}

export interface RecentSetup {
  id: string;
  folderPath: string;
  folderName: string;
  layout: LayoutNode;
  agent: BoardAgent;
  usedAt: string;
}

export interface TerminalSetup {
  folderPath: string;
  folderName: string;
  size: number;
  shapeId: string;
  custom: boolean;
  layout?: LayoutNode;
}

export type CrewRole = "director" | "scout" | "builder" | "reviewer" | "tester";

export interface CrewMember {
  role: string;
  provider: "claude";
  model: string;
  permissionMode: "auto";
  prompt?: string;
}

export interface CrewTemplate {
  id: string;
  name: string;
  tagline: string;
  createdAt: string;
  presetId: string;
  presetName: string;
  team: CrewMember[];
}

/** The part of the state that survives restarts. */
export interface PersistedState {
  projects: Project[];
  activeProjectId: string | null;
  settings: AppSettings;
  sidebarCollapsed: boolean;
  templates: BoardTemplate[];
  crewTemplates: CrewTemplate[];
  seededPresetIds: string[];
  recentSetups: RecentSetup[];
  folderHistory: FolderEntry[];
  projectBoards: Record<string, BoardSnapshot>;
  terminalSetup?: TerminalSetup;
  crewSetup?: Record<string, unknown>;
}

export interface TransientState {
  terminals: TerminalRecord[];
  laneByTerminal: Record<string, LaneState>;
  unreadTerminalCompletions: Record<string, true>;
  activeTerminalByProject: Record<string, string>;
  maximizedByProject: Record<string, string>;
  layoutByProject: Record<string, LayoutNode>;
  creatingProject: boolean;
  view: View;
}

export type AppState = PersistedState & TransientState;

/** The fields that survive restarts, in the order the stored document keeps them; the one list. */
export const PERSISTED_FIELDS = [
  "projects",
  "activeProjectId",
  "settings",
  "sidebarCollapsed",
  "templates",
  "crewTemplates",
  "seededPresetIds",
  "recentSetups",
  "folderHistory",
  "projectBoards",
  "terminalSetup",
  "crewSetup",
] as const satisfies readonly (keyof PersistedState)[];

export type PersistedField = (typeof PERSISTED_FIELDS)[number];
