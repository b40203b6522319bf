// Per-model generation options: what each model accepts, the labels it is shown with, and the
// options a request carries. The native side checks them again; these keep only what it would take.
export type ReasoningLevel = "low" | "medium" | "high" | "on" | "off";

const REASONING_LEVELS: readonly string[] = ["low", "medium", "high", "on", "off"];

export function parseReasoningLevel(value: unknown): ReasoningLevel | undefined {
  return typeof value === "string" && REASONING_LEVELS.includes(value) ? (value as ReasoningLevel) : undefined;
}

export type ReasoningEffort = "low" | "medium" | "high";

export interface ModelOptions {
  temperature?: number;
  maxTokens?: number;
  reasoningEffort?: ReasoningEffort;
  thinking?: boolean;
}

export type ReasoningKind = "effort" | "thinking";

const KNOWN_MODELS: Record<string, { kind: ReasoningKind; label: string }> = {
  "gpt-oss-20b": { kind: "effort", label: "GPT-OSS-20B" },
  "qwen3.8-27b": { kind: "thinking", label: "Qwen3.8-27B" },
  "glm-4.7-flash": { kind: "thinking", label: "GLM-4.7-Flash" },
};

const EFFORTS: readonly string[] = ["low", "medium", "high"];

export function reasoningKind(model: string | null | undefined): ReasoningKind | null {
  return (model && Object.hasOwn(KNOWN_MODELS, model) && KNOWN_MODELS[model].kind) || null;
}

export function modelLabel(id: string): string {
  return Object.hasOwn(KNOWN_MODELS, id) ? KNOWN_MODELS[id].label : id;
}

/** The valid members of stored options for `model`; anything else is dropped. */
export function sanitizeModelOptions(stored: unknown, model: string | null | undefined): ModelOptions {
  const out: ModelOptions = {};
  if (!stored || typeof stored !== "object" || Array.isArray(stored)) return out;
  const s = stored as Record<string, unknown>;
  const kind = reasoningKind(model);
  if (typeof s.temperature === "number" && Number.isFinite(s.temperature) && s.temperature >= 0 && s.temperature <= 2) {
    out.temperature = s.temperature;
  }
  if (typeof s.maxTokens === "number" && Number.isInteger(s.maxTokens) && s.maxTokens >= 128 && s.maxTokens <= 16384) {
    out.maxTokens = s.maxTokens;
  }
  if (kind === "effort" && typeof s.reasoningEffort === "string" && EFFORTS.includes(s.reasoningEffort)) {
    out.reasoningEffort = s.reasoningEffort as ReasoningEffort;
  }
  if (kind === "thinking" && typeof s.thinking === "boolean") out.thinking = s.thinking;
  return out;
}

/** What `machineModelOptions` reads of a machine. */
export interface OptionsMachine {
  model?: string;
  modelOptions?: Record<string, unknown>;
}

/** The machine's stored options for the model (else its default model), with overrides that fit. */
export function machineModelOptions(
  machine: OptionsMachine | null | undefined,
  model?: string | null,
  effort?: ReasoningEffort,
  thinking?: boolean,
): ModelOptions {
  if (!machine) return {};
  const id = (model ?? "").trim() || (machine.model ?? "").trim();
  const stored = machine.modelOptions && Object.hasOwn(machine.modelOptions, id) ? machine.modelOptions[id] : undefined;
  const out = sanitizeModelOptions(stored, id);
  const kind = reasoningKind(id);
  if (effort !== undefined && kind === "effort") out.reasoningEffort = effort;
  if (thinking !== undefined && kind === "thinking") out.thinking = thinking;
  return out;
}

/** The level when it fits the model's kind of reasoning control. */
export function reasoningLevelFor(model: string | null | undefined, level: unknown): ReasoningLevel | undefined {
  const parsed = parseReasoningLevel(level);
  const kind = reasoningKind(model);
  if (!parsed || !kind) return undefined;
  if (kind === "effort") return EFFORTS.includes(parsed) ? parsed : undefined;
  return parsed === "on" || parsed === "off" ? parsed : undefined;
}

/**
 * The machine's options for `model` with a pane's reasoning choice applied. The level is matched
 * against the model named here; with none named it is not applied.
 */
export function machineOptionsWithReasoning(
  machine: OptionsMachine | null | undefined,
  model: string | null | undefined,
  level: unknown,
): ModelOptions {
  const out = machineModelOptions(machine, model);
  const fit = reasoningLevelFor((model ?? "").trim(), level);
  if (fit === "on" || fit === "off") out.thinking = fit === "on";
  else if (fit) out.reasoningEffort = fit;
  return out;
}
