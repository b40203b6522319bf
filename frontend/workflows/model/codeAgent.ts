// The code-agent pseudo-command: a board cell whose command starts with it holds the built-in
// coding agent instead of a shell. Its settings (model, access, reasoning) live only in the line.
import { machineBaseUrl, type AiMachine } from "./machines";
import { parseReasoningLevel, type ReasoningLevel } from "./modelOptions";

export const CODE_AGENT_COMMAND = "halvex://code-agent";

/**
 * The API key that the catalogue's older local-model command line passed to its CLI. Lines that
 * still carry it are converted to the built-in agent when a board is reopened.
 */
export const LEGACY_LOCAL_MODEL_KEY = "halvex-local";

export { parseReasoningLevel, type ReasoningLevel } from "./modelOptions";

export function isCodeAgentCommand(command: string | null | undefined): boolean {
  return typeof command === "string" && command.startsWith(CODE_AGENT_COMMAND);
}

export function codeAgentCommand(model?: string | null, fullAccess = false, reasoning?: string | null): string {
  let out = CODE_AGENT_COMMAND;
  const m = (model ?? "").trim();
  if (m) out += ` --model ${m}`;
  if (fullAccess) out += " --full";
  const r = parseReasoningLevel(reasoning);
  if (r) out += ` --reasoning ${r}`;
  return out;
}

export interface CodeAgentOptions {
  model?: string;
  fullAccess: boolean;
  reasoning?: ReasoningLevel;
}

export function parseCodeAgentCommand(command: string): CodeAgentOptions {
  const model = /(?:^|\s)--model\s+(\S+)/.exec(command)?.[1];
  const fullAccess = /(?:^|\s)--full(?:\s|$)/.test(command);
  const reasoning = parseReasoningLevel(/(?:^|\s)--reasoning\s+(\S+)/.exec(command)?.[1]);
  const out: CodeAgentOptions = { fullAccess };
  if (model !== undefined) out.model = model;
  if (reasoning !== undefined) out.reasoning = reasoning;
  return out;
}

export interface MachineTarget {
  endpoint: string;
  model: string;
}

/**
 * Fills "{BASE}" and "{MODEL}" from the machine; null when there is no address or a placeholder
 * is left over.
 */
export function fillModelPlaceholders(command: string, machine: MachineTarget): string | null {
  const base = machineBaseUrl(machine.endpoint);
  if (!base) return null;
  const model = (machine.model ?? "").trim() || "local-model";
  const out = command.replace("{BASE}", () => base).replace("{MODEL}", () => model);
  return out.includes("{") ? null : out;
}

function escapeRegExp(s: string): string {
  return s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

const LEGACY_KEY_PATTERN = new RegExp(`(?:^|\\s)--openai-api-key(?:=|\\s+)${escapeRegExp(LEGACY_LOCAL_MODEL_KEY)}(?:\\s|$)`);

/**
 * Prepares a stored board command for launch against the default machine. Undefined means the
 * cell cannot run it and gets no command.
 */
export function resolveAgentCommand(command: string, machine: MachineTarget): string | undefined {
  if (!command) return command;
  const base = machineBaseUrl(machine.endpoint);
  if (isCodeAgentCommand(command)) return base ? command : undefined;
  if (LEGACY_KEY_PATTERN.test(command)) {
    if (!base) return undefined;
    const word = /(?:^|\s)--model(?:=|\s+)(\S+)/.exec(command)?.[1] ?? "";
    const model = word.includes("{") ? machine.model : word.trim().replace(/^openai\//, "");
    return codeAgentCommand(model, command.includes("--yes-always"));
  }
  if (command.includes("{BASE}") || command.includes("{MODEL}")) {
    return fillModelPlaceholders(command, machine) ?? undefined;
  }
  return command;
}

/** What the built-in coding agent's cell is given by the board. */
export interface LocalAgentPaneProps {
  id: string;
  cwd: string;
  endpoint: string;
  model?: string;
  fullAccess: boolean;
  reasoning?: ReasoningLevel;
  machine: AiMachine | null;
  checkCommand?: string;
  fontSize: number;
  active: boolean;
  onModelChange?(model: string): void;
  onAccessChange?(fullAccess: boolean): void;
  onReasoningChange?(reasoning: ReasoningLevel | undefined): void;
  onPrompt?(text: string): void;
  onBusy?(busy: boolean): void;
  onReady?(): void;
}
