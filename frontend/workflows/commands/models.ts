// The AI machines' one-shot commands: a machine's model catalog and a single completion.
import { invoke } from "../../platform/ipc";
import type { ModelOptions } from "../model/modelOptions";

export interface CatalogModel {
  id: string;
  status: string | null;
  context: number | null;
}

export interface ModelCatalog {
  models: string[];
  /** The context of the loaded model, when the server reports one. */
  context: number | null;
  details: CatalogModel[];
}

export function listModels(endpoint: string, token?: string | null): Promise<ModelCatalog> {
  return invoke<ModelCatalog>("local_models", { endpoint, token: token || null });
}

export interface CompletionRequest {
  endpoint: string;
  token?: string | null;
  model: string;
  system: string;
  prompt: string;
  maxTokens?: number;
  modelOptions?: ModelOptions;
}

export function completeOnce(request: CompletionRequest): Promise<string> {
  return invoke<string>("local_complete", { ...request, token: request.token || null });
}

/** One completion, its answer trimmed: for texts shown or used as they are (a commit message). */
export async function completeWithMachine(request: CompletionRequest): Promise<string> {
  return (await completeOnce(request)).trim();
}
