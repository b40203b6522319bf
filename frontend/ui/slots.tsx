// The places in the shell that other areas fill with their views. An area registers its view
// once when its module loads; until then the place stays empty.
import type { ComponentType } from "react";
import type { LocalAgentPaneProps } from "../workflows/model/codeAgent";
import type { Project } from "../state";

export interface InboxThreadTarget {
  projectId: string;
  agentId?: string | null;
  threadId: string;
}

export interface ShellViews {
  ProjectsSidebar: ComponentType<{ openProjectSettings(projectId: string): void }>;
  ProjectTabs: ComponentType<Record<string, never>>;
  HomeView: ComponentType<Record<string, never>>;
  InboxView: ComponentType<{ onOpenThread(target: InboxThreadTarget): void }>;
  SettingsView: ComponentType<Record<string, never>>;
  CommandPalette: ComponentType<{
    open: boolean;
    onClose(): void;
    onOpenPrompts(): void;
    onOpenProjectSettings(): void;
    onOpenInbox(): void;
  }>;
  PromptLibrary: ComponentType<{ open: boolean; onClose(): void }>;
  ProjectSettings: ComponentType<{ project: Project; onClose(): void }>;
  AgentBar: ComponentType<Record<string, never>>;
  SnipController: ComponentType<Record<string, never>>;
  WhatsNewDialog: ComponentType<Record<string, never>>;
  TerminalGrid: ComponentType<Record<string, never>>;
  ProjectDock: ComponentType<{ project: Project }>;
  NewProjectPicker: ComponentType<{ onCancel?: () => void }>;
  ProjectLauncher: ComponentType<{ project: Project; onDesignBoard(): void }>;
  BoardDesigner: ComponentType<{ project: Project; onCancel(): void }>;
  FactoryBoard: ComponentType<{ project: Project }>;
  WorkflowsView: ComponentType<{ project: Project }>;
  /** The "new terminal" menu of the projects rail. */
  NewTerminalMenu: ComponentType<Record<string, never>>;
  /** A board cell that holds the built-in coding agent. */
  LocalAgentPane: ComponentType<LocalAgentPaneProps>;
}

const registered: Partial<ShellViews> = {};

export function registerShellView<K extends keyof ShellViews>(name: K, view: ShellViews[K]): void {
  registered[name] = view;
}

/** Forgets every registered view and settings page (for tests). */
export function clearShellViews(): void {
  for (const key of Object.keys(registered) as (keyof ShellViews)[]) delete registered[key];
  for (const key of Object.keys(settingsPages) as SettingsPageId[]) delete settingsPages[key];
  privacyRows.clear();
}

export function shellView<K extends keyof ShellViews>(name: K): ShellViews[K] | null {
  return registered[name] ?? null;
}

/** The settings sections whose pages other areas supply; a section shows once its page registers. */
export type SettingsPageId = "connections" | "machines" | "agent" | "voice" | "snip";

const settingsPages: Partial<Record<SettingsPageId, ComponentType>> = {};
const privacyRows = new Map<string, ComponentType>();

export function registerSettingsPage(id: SettingsPageId, page: ComponentType): void {
  settingsPages[id] = page;
}

export function settingsPage(id: SettingsPageId): ComponentType | null {
  return settingsPages[id] ?? null;
}

/** A switch another area adds to the Privacy card, under the shell's own rows (one per id). */
export function registerPrivacyRow(id: string, row: ComponentType): void {
  privacyRows.set(id, row);
}

export function privacyRowViews(): ComponentType[] {
  return [...privacyRows.values()];
}
