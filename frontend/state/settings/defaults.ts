// The user's settings record and its defaults. Stored settings are laid over these at load, so
// every key here always has a value.
import type { AiMachine } from "../../workflows/model/machines";

export type AppMode = "code" | "agents" | "factory";

export interface AppSettings {
  theme: string;
  sidebarWidth: number;
  appMode: AppMode;
  /** Empty: the system's default shell. */
  defaultShell: string;
  terminalFontSize: number;
  reopenAgents: boolean;
  resumeAgentSessions: boolean;
  reopenLastWorkspace: boolean;
  isolatedWorktrees: boolean;
  machines: AiMachine[];
  defaultMachineId: string;
  localChores: boolean;
  relayDefaultProvider: string;
  snipEnabled: boolean;
  autoUpdateEnabled: boolean;
  lastUpdateCheckAt?: string;
  usageMetricsEnabled: boolean;
  syncCrewsEnabled: boolean;
  agentEnabled: boolean;
  agentGuidance: string;
  agentModel: string;
  agentSpeakReplies: boolean;
  agentVoice: string;
  agentSpeed: number;
  agentListenMode: string;
  agentVadSensitivity: number;
  agentHotkey: string;
  agentSttProvider: string;
  agentGroqApiKey: string;
  agentDirectorEnabled: boolean;
  // Carried from earlier versions; stored and read by nothing.
  crewFontDelta: number;
  directorFontDelta: number;
  relayEndpoint: string;
  relayShare: string;
  relayToken: string;
  crewDefaultDelivery: string;
}

export const terminalFontSizeLimits = { min: 10, max: 24 } as const;
export const sidebarWidthLimits = { min: 200, max: 460 } as const;

export const defaultSettings: AppSettings = {
  theme: "ember",
  sidebarWidth: 200,
  appMode: "code",
  defaultShell: "",
  terminalFontSize: 15,
  reopenAgents: true,
  resumeAgentSessions: true,
  reopenLastWorkspace: true,
  isolatedWorktrees: false,
  machines: [],
  defaultMachineId: "",
  localChores: false,
  relayDefaultProvider: "codex",
  snipEnabled: false,
  autoUpdateEnabled: false,
  usageMetricsEnabled: false,
  syncCrewsEnabled: false,
  agentEnabled: false,
  agentGuidance:
    "You are Halvex, a friendly, concise voice assistant. Replies are spoken aloud, so keep them short and conversational — a sentence or two, no markdown, no lists, no code blocks unless explicitly asked. Get to the point.",
  agentModel: "haiku",
  agentSpeakReplies: true,
  agentVoice: "af_heart",
  agentSpeed: 1,
  agentListenMode: "toggle",
  agentVadSensitivity: 0.6,
  agentHotkey: "",
  agentSttProvider: "local",
  agentGroqApiKey: "",
  agentDirectorEnabled: true,
  crewFontDelta: 0,
  directorFontDelta: 0,
  relayEndpoint: "",
  relayShare: "",
  relayToken: "",
  crewDefaultDelivery: "pr",
};
