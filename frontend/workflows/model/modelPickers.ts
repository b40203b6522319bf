// The model pickers of the Workflows and Factory views: Claude's built-in models and the user's
// own `claude` model names, the AI machine's served models, and how a stage's model reads.
import { customModelsStore } from "../../state/customModels";
import { modelChoices, type ModelChoice } from "./machines";
import { modelLabel } from "./modelOptions";
import { baseRoleModel, CLAUDE_MODELS, PROVIDERS, roleModelFor, roleModelLabel as labelOfRole, type ProviderId } from "./roles";
import type { RoleModel } from "./turnRules";

export { CLAUDE_MODELS, EFFORT_LABELS, FRONTIER_ROLE, providerOfEngine, ROLE_LABELS } from "./roles";
export type Provider = ProviderId;
export type Effort = NonNullable<RoleModel["effort"]>;

export const PROVIDER_LABELS: Record<Provider, string> = { claude: PROVIDERS.claude.label, machine: PROVIDERS.machine.label };

/**
 * A name the thread runner takes as a model for `claude`: letters, digits and ". - _ [ ]", not
 * starting with "-". Saved names with other characters would only be refused at the run.
 */
export function isRunnableModel(id: string): boolean {
  return /^[A-Za-z0-9.\-_[\]]+$/.test(id) && !id.startsWith("-");
}

/** Claude's models, then the custom `claude` model names that a run accepts, once each. */
export function claudeModelChoices(custom: readonly string[] = customModelsStore.get("claude")): ModelChoice[] {
  const known = new Set(CLAUDE_MODELS.map((m) => m.id));
  const own = custom.filter((id) => isRunnableModel(id) && !known.has(id) && (known.add(id), true));
  return [...CLAUDE_MODELS, ...own.map((id) => ({ id, label: id }))];
}

/** A provider's model list; the AI machine's comes from what it serves. */
export function providerModelChoices(provider: Provider, served: readonly string[], current?: string): ModelChoice[] {
  if (provider === "machine") return modelChoices(served, current);
  const list = claudeModelChoices();
  return current && !list.some((m) => m.id === current) ? [...list, { id: current, label: current }] : list;
}

/** "Claude · Opus 5.5 · High", "AI machine · Qwen3.8-27B · Thinking on", or "Not set". */
export function roleModelLabel(role: RoleModel | null | undefined): string {
  const served = role?.provider === "machine" && role.model ? [{ id: role.model, label: modelLabel(role.model) }] : [];
  return labelOfRole(role, served);
}

export interface StageModels {
  plan: RoleModel;
  build: RoleModel;
  review: RoleModel;
}

interface StageSource {
  engine?: string;
  model?: unknown;
  roles?: unknown;
}

/** The models a workflow's stages run on for a thread (or a new one), as the page and composer show them. */
export function stageModels(agent: StageSource, thread?: { engine?: string; model?: string } | null): StageModels {
  const base = baseRoleModel(thread ?? {}, agent);
  return {
    plan: roleModelFor("architect", agent.roles, base),
    build: roleModelFor("builder", agent.roles, base),
    review: roleModelFor("reviewer", agent.roles, base),
  };
}

export const LEVEL_LABELS: Record<string, string> = {
  auto: "Auto",
  trivial: "Trivial",
  normal: "Normal",
  complex: "Complex",
  highRisk: "High risk",
};

/** The composer's note of a workflow's models for the chosen route. */
export function workflowModelsLabel(choice: string, stages: StageModels): string {
  if (choice === "normal") return `Build · ${roleModelLabel(stages.build)}`;
  if (choice === "auto") return "Auto · workflow models";
  return `Plan · ${roleModelLabel(stages.plan)}`;
}
