// One-shot requests to an AI machine's model server, queued natively behind the machine's other
// requests.
import { invoke } from "../../platform/ipc";
import type { ModelOptions } from "../model/machines";

export interface MachineCompletion {
  endpoint: string;
  model: string;
  token?: string;
  modelOptions?: ModelOptions;
  system: string;
  prompt: string;
  maxTokens: number;
}

/** One tool-free chat completion; resolves with the whole answer, trimmed. */
export async function completeWithMachine(request: MachineCompletion): Promise<string> {
  const answer = await invoke<string>("local_complete", {
    endpoint: request.endpoint,
    model: request.model,
    system: request.system,
    prompt: request.prompt,
    maxTokens: request.maxTokens,
    token: request.token ?? "",
    modelOptions: request.modelOptions ?? null,
  });
  return answer.trim();
}
