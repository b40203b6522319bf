// AI machines: OpenAI-compatible model servers the user registered in the settings.

/** Per-model request options; their validation belongs to the generation-options module. */
export type ModelOptions = Record<string, unknown>;

export interface AiMachine {
  id: string;
  name: string;
  /** Base address of an OpenAI-compatible server. */
  endpoint: string;
  /** Default model id. */
  model: string;
  share: string;
  /** Bearer token; a secret, kept out of the plain state document. */
  token: string;
  modelOptions: Record<string, ModelOptions>;
  knownModels: string[];
}

/** The slice of the settings the machine helpers read. */
export interface MachineSettings {
  machines?: AiMachine[];
  defaultMachineId?: string;
}

export function newMachine(fields: Partial<AiMachine> & { id: string }): AiMachine {
  return { name: "", endpoint: "", model: "", share: "", token: "", modelOptions: {}, knownModels: [], ...fields };
}

/**
 * The machine in effect: the chosen default among the machines that have an address, else the
 * first such machine. A machine without an address is never the default in effect.
 */
export function defaultMachine(settings: MachineSettings): AiMachine | null {
  const usable = (Array.isArray(settings.machines) ? settings.machines : []).filter(
    (m) => m && typeof m.endpoint === "string" && m.endpoint.trim() !== "",
  );
  return usable.find((m) => m.id === settings.defaultMachineId) ?? usable[0] ?? null;
}

/** The endpoint trimmed, without trailing "/" and then without one trailing "/v1". */
export function machineBaseUrl(endpoint: string | null | undefined): string {
  let s = (endpoint ?? "").trim().replace(/\/+$/, "");
  if (s.endsWith("/v1")) s = s.slice(0, -3);
  return s;
}

/** Host and port of an endpoint, reading a scheme-less text as a plain web address. */
export function endpointHost(endpoint: string): string {
  const t = endpoint.trim();
  if (!t) return "";
  try {
    return new URL(t.includes("://") ? t : `http://${t}`).host;
  } catch {
    return t;
  }
}
