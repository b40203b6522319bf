// AI machines: OpenAI-compatible model servers the user registered in the settings.
import { modelLabel, type ModelOptions } from "./modelOptions";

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

export function hasAiMachine(settings: MachineSettings): boolean {
  return defaultMachine(settings) !== null;
}

/** What a machine is called on screen: its name, else its address's host, else "AI machine". */
export function machineLabel(machine: Pick<AiMachine, "name" | "endpoint"> | null | undefined): string {
  if (!machine) return "AI machine";
  return (machine.name ?? "").trim() || endpointHost(machine.endpoint ?? "") || "AI machine";
}

export interface ModelChoice {
  id: string;
  label: string;
}

/** The machine default first, then each known model and the current one, once each. */
export function modelChoices(known: readonly string[] | null | undefined, current: string | null | undefined): ModelChoice[] {
  const ids = [...(known ?? []), current ?? ""].filter((id, i, all) => typeof id === "string" && id !== "" && all.indexOf(id) === i);
  return [{ id: "", label: "Use machine default" }, ...ids.map((id) => ({ id, label: modelLabel(id) }))];
}
