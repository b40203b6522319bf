// The coding CLIs a pane can run, how each is started, and the shells a pane can open.
import { CODE_AGENT_COMMAND, codeAgentCommand } from "../../workflows/model/codeAgent";
import { machineBaseUrl } from "../../workflows/model/machines";
import { addCustomModel, customModelsStore } from "../../state/customModels";

export type AccessLevelId = "ask" | "edits" | "full";

export interface AccessLevel {
  id: AccessLevelId;
  name: string;
  hint: string;
}

export const accessLevels: AccessLevel[] = [
  { id: "ask", name: "Ask", hint: "The CLI asks before acting (its default)" },
  { id: "edits", name: "Auto edits", hint: "File edits auto-approved, riskier actions still ask" },
  { id: "full", name: "Full access", hint: "Skip all approval prompts" },
];

export interface CliModel {
  id: string;
  name: string;
  hint?: string;
  custom?: boolean;
}

export interface AgentCli {
  id: string;
  name: string;
  tag?: string;
  command?: string;
  hint: string;
  install?: string;
  models?: CliModel[];
  permissions?: Partial<Record<AccessLevelId, string>>;
  localModel?: boolean;
  custom?: boolean;
}

export const agentCliCatalog: AgentCli[] = [
  { id: "none", name: "Plain shell", hint: "Just the terminal" },
  {
    id: "claude",
    name: "Claude Code",
    tag: "CLAUDE",
    command: "claude",
    hint: "claude",
    install: "npm install -g @anthropic-ai/claude-code",
    models: [
      { id: "fable", name: "Fable", hint: "Latest Fable release" },
      { id: "opus", name: "Opus", hint: "Latest Opus release (Opus 5)" },
      { id: "sonnet", name: "Sonnet", hint: "Latest Sonnet release" },
      { id: "haiku", name: "Haiku", hint: "Latest Haiku release" },
      { id: "claude-opus-5", name: "Opus 5", hint: "Pinned to Opus 5" },
    ],
    permissions: { edits: "--permission-mode acceptEdits", full: "--dangerously-skip-permissions" },
  },
  {
    id: "grok",
    name: "Grok Build",
    tag: "GROK",
    command: "grok",
    hint: "grok",
    models: [
      { id: "grok-build-0.1", name: "Grok Build 0.1" },
      { id: "grok-4", name: "Grok 4" },
    ],
    permissions: { edits: "--permission-mode acceptEdits", full: "--permission-mode bypassPermissions" },
  },
  { id: "opencode", name: "OpenCode", tag: "OPENCODE", command: "opencode", hint: "opencode", install: "npm install -g opencode-ai" },
  {
    id: "codex",
    name: "Codex",
    tag: "CODEX",
    command: "codex",
    hint: "codex",
    install: "npm install -g @openai/codex",
    permissions: {
      edits: "--ask-for-approval on-failure --sandbox workspace-write",
      full: "--dangerously-bypass-approvals-and-sandbox",
    },
  },
  {
    id: "gemini",
    name: "Gemini",
    tag: "GEMINI",
    command: "gemini",
    hint: "gemini",
    install: "npm install -g @google/gemini-cli",
    permissions: { edits: "--approval-mode auto_edit", full: "--yolo" },
  },
  {
    id: "aider",
    name: "Aider",
    tag: "AIDER",
    command: "aider",
    hint: "aider",
    install: "python -m pip install aider-install && aider-install",
  },
  {
    id: "localaider",
    name: "AI machine",
    tag: "LOCAL",
    command: CODE_AGENT_COMMAND,
    hint: "Built-in coding agent on your AI machine",
    // Only decides which access levels the row offers; its line comes from the code-agent builder.
    permissions: { full: "--yes-always" },
    localModel: true,
  },
  { id: "custom", name: "Custom…", tag: "CMD", hint: "Your own command", custom: true },
];

export function cliById(id: string | null | undefined): AgentCli {
  return agentCliCatalog.find((c) => c.id === id) ?? agentCliCatalog[0];
}

/** A readable name for a model id: "claude-opus-4-5" reads "Opus 4.5". */
export function prettyModelName(id: string): string {
  let parts = id.split(/[-_]/).filter((p) => p !== "");
  if (parts.length > 1 && /^(claude|anthropic)$/i.test(parts[0])) parts = parts.slice(1);
  const kept: string[] = [];
  for (const part of parts) {
    const prev = kept[kept.length - 1];
    if (/^\d{1,2}$/.test(part) && prev !== undefined && /^[\d.]+$/.test(prev)) {
      kept[kept.length - 1] = `${prev}.${part}`;
    } else {
      kept.push(/^[a-z]/.test(part) ? part[0].toUpperCase() + part.slice(1) : part);
    }
  }
  const out = kept.join(" ");
  return out === "" ? id : out;
}

export function cliModels(id: string): CliModel[] {
  const row = cliById(id);
  const builtIn = row.models ?? [];
  const known = new Set(builtIn.map((m) => m.id));
  const custom = customModelsStore
    .get(row.id)
    .filter((m) => !known.has(m))
    .map((m) => ({ id: m, name: prettyModelName(m), hint: m, custom: true }));
  return [...builtIn, ...custom];
}

export function isCatalogueCli(id: string): boolean {
  const row = cliById(id);
  return !!row.command && !row.custom;
}

export function cliSupportsAccess(id: string, level?: string | null): boolean {
  if (!level || level === "ask") return true;
  return !!cliById(id).permissions?.[level as AccessLevelId];
}

export function accessLevelName(level?: string | null): string | undefined {
  if (!level || level === "ask") return undefined;
  return accessLevels.find((l) => l.id === level)?.name;
}

function firstWord(line: string): string {
  return line.trim().split(/\s+/)[0] ?? "";
}

export function cliForCommand(commandLine: string | null | undefined): AgentCli | undefined {
  if (!commandLine) return undefined;
  const word = firstWord(commandLine).toLowerCase();
  if (!word) return undefined;
  return agentCliCatalog.find((c) => c.command !== undefined && c.command.toLowerCase() === word);
}

export function commandModel(commandLine: string | null | undefined): string | undefined {
  if (!commandLine) return undefined;
  return /(?:^|\s)--model(?:=|\s+)(\S+)/.exec(commandLine)?.[1];
}

/** Remembers a model named in a catalogue CLI's command line as one of the user's models. */
export function rememberCommandModel(commandLine: string): void {
  const row = cliForCommand(commandLine);
  const model = commandModel(commandLine);
  if (row && isCatalogueCli(row.id) && model) addCustomModel(row.id, model);
}

export interface AgentCommand {
  command?: string;
  tag?: string;
}

export interface MachineAddress {
  endpoint: string;
  model: string;
}

/** The line a pane types for a catalogue choice; an empty result makes a plain shell. */
export function buildAgentCommand(
  cliId: string,
  customCommand: string,
  model: string | null | undefined,
  access: string | null | undefined,
  machine: MachineAddress | null | undefined,
): AgentCommand {
  const row = cliById(cliId);
  if (row.custom) {
    const cmd = customCommand.trim();
    return cmd ? { command: cmd, tag: "CMD" } : {};
  }
  if (!row.command) return {};
  if (row.localModel) {
    if (!machineBaseUrl(machine?.endpoint)) return {};
    return { command: codeAgentCommand(model, access === "full"), tag: "LOCAL" };
  }
  let command = row.command;
  if (model && cliModels(row.id).some((m) => m.id === model)) command += ` --model ${model}`;
  if (access && access !== "ask") {
    const flag = row.permissions?.[access as AccessLevelId];
    if (flag) command += ` ${flag}`;
  }
  return { command, tag: row.tag };
}

export interface ShellProfile {
  id: string;
  name: string;
  tag: string;
  icon: "terminal" | "monitor";
  shell: string;
  args?: string[];
}

export const shellProfiles: ShellProfile[] = [
  { id: "zsh", name: "zsh", tag: "ZSH", icon: "terminal", shell: "/bin/zsh" },
  { id: "bash", name: "bash", tag: "Bash", icon: "terminal", shell: "/bin/bash" },
  { id: "fish", name: "fish", tag: "Fish", icon: "terminal", shell: "/usr/bin/fish" },
];

/**
 * Whether a typed SSH target is safe to hand to `ssh` as its one argument: a target (or its user
 * or host part) that begins with "-" would be read as an option, which can run commands.
 */
export function isSafeSshTarget(target: string): boolean {
  const t = target.trim();
  if (!t) return false;
  const at = t.lastIndexOf("@");
  const user = at >= 0 ? t.slice(0, at) : "";
  const host = at >= 0 ? t.slice(at + 1) : t;
  return !t.startsWith("-") && !user.startsWith("-") && host !== "" && !host.startsWith("-");
}

/** The profile of an SSH connection; null for a target `ssh` would read as an option. */
export function sshProfile(host: string): ShellProfile | null {
  if (!isSafeSshTarget(host)) return null;
  return { id: `ssh-${host}`, name: host, tag: "SSH", icon: "monitor", shell: "ssh", args: [host] };
}

export interface SetupChoice {
  id: string;
  name: string;
  tag?: string;
  group: "agent" | "shell";
  custom?: boolean;
  permissions?: Partial<Record<AccessLevelId, string>>;
}

export const setupChoices: SetupChoice[] = [
  ...agentCliCatalog
    .filter((c) => c.id !== "none")
    .map((c): SetupChoice => ({ id: c.id, name: c.name, tag: c.tag, group: "agent", custom: c.custom, permissions: c.permissions })),
  ...shellProfiles.map((p): SetupChoice => ({ id: p.id, name: p.name, tag: p.tag, group: "shell" })),
  { id: "none", name: "Plain shell", group: "shell" },
];

export const DEFAULT_SETUP_CHOICE = "claude";

export interface PaneSlot {
  id: string;
  customCommand?: string;
  model?: string;
  permission?: string;
}

export interface PaneSpec {
  name: string;
  command?: string;
  profileTag?: string;
  shell?: string;
  shellArgs?: string[];
}

export function describeSlot(slot: PaneSlot): string {
  const choice = setupChoices.find((c) => c.id === slot.id);
  if (!choice) return "Plain shell";
  const parts = [choice.name];
  if (choice.group === "agent") {
    const models = cliModels(choice.id);
    if (models.length > 0) parts.push(models.find((m) => m.id === slot.model)?.name ?? "Default");
    const access = accessLevelName(slot.permission);
    if (access) parts.push(access);
  }
  return parts.join(" · ");
}

export function paneSpecForSlot(slot: PaneSlot, index: number, machine: MachineAddress | null | undefined): PaneSpec {
  const choice = setupChoices.find((c) => c.id === slot.id);
  const name = `${choice?.name ?? "Plain shell"} ${index + 1}`;
  if (!choice || choice.id === "none") return { name };
  if (choice.group === "agent") {
    const built = buildAgentCommand(choice.id, slot.customCommand ?? "", slot.model, slot.permission, machine);
    return built.command ? { name, command: built.command, profileTag: built.tag } : { name };
  }
  const profile = shellProfiles.find((p) => p.id === choice.id)!;
  return { name, shell: profile.shell, shellArgs: profile.args ?? [], profileTag: profile.tag };
}
