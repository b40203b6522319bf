// Per-model request options as the front end sends them: only values the serving model can take.
// The native side checks them again and refuses, never drops, what the model cannot take.
import type { AiMachine, ModelOptions } from "./machines";

export type ReasoningKind = "effort" | "thinking";

const KINDS: Record<string, ReasoningKind> = {
  "gpt-oss-20b": "effort",
  "qwen3.8-27b": "thinking",
  "glm-4.7-flash": "thinking",
};

const EFFORTS = new Set(["low", "medium", "high"]);

/** The reasoning control a model accepts, by its exact id. */
export function reasoningKind(model: string): ReasoningKind | null {
  return Object.hasOwn(KINDS, model) ? KINDS[model] : null;
}

/** The valid members of a stored options record for one model; anything else is left out. */
export function sanitizeModelOptions(stored: unknown, model: string): ModelOptions {
  const out: ModelOptions = {};
  if (!stored || typeof stored !== "object" || Array.isArray(stored)) return out;
  const s = stored as Record<string, unknown>;
  const kind = reasoningKind(model);
  if (typeof s.temperature === "number" && Number.isFinite(s.temperature) && s.temperature >= 0 && s.temperature <= 2)
    out.temperature = s.temperature;
  if (typeof s.maxTokens === "number" && Number.isInteger(s.maxTokens) && s.maxTokens >= 128 && s.maxTokens <= 16_384)
    out.maxTokens = s.maxTokens;
  if (kind === "effort" && typeof s.reasoningEffort === "string" && EFFORTS.has(s.reasoningEffort)) out.reasoningEffort = s.reasoningEffort;
  if (kind === "thinking" && typeof s.thinking === "boolean") out.thinking = s.thinking;
  return out;
}

/**
 * The options stored on a machine for a model (its default model when none is named), with an
 * effort or thinking choice applied when the model takes it.
 */
export function machineModelOptions(
  machine: AiMachine | null | undefined,
  model?: string,
  effort?: string,
  thinking?: boolean,
): ModelOptions {
  if (!machine) return {};
  const id = model?.trim() || machine.model?.trim() || "";
  const stored = machine.modelOptions && Object.hasOwn(machine.modelOptions, id) ? machine.modelOptions[id] : undefined;
  const out = sanitizeModelOptions(stored, id);
  const kind = reasoningKind(id);
  if (effort !== undefined && kind === "effort") out.reasoningEffort = effort;
  if (thinking !== undefined && kind === "thinking") out.thinking = thinking;
  return out;
}
