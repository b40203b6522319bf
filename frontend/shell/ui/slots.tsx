// The places in the shell that other areas fill with their views. An area registers its view
// once when its module loads; until then the place stays empty.
import type { ComponentType } from "react";
import type { LocalAgentPaneProps } from "../../workflows/model/codeAgent";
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

/** Forgets every registered view (for tests). */
export function clearShellViews(): void {
  for (const key of Object.keys(registered) as (keyof ShellViews)[]) delete registered[key];
}

export function shellView<K extends keyof ShellViews>(name: K): ShellViews[K] | null {
  return registered[name] ?? null;
}
