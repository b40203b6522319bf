// Which projects of the rail are opened up to show their workflows, kept in local storage.
import { readStorage, writeStorage } from "../../platform/local-storage";
import { PROJECTS_EXPANDED_KEY } from "../state";

export type ExpandedMap = Record<string, boolean>;

/** The stored map; anything missing, unparsable or not an object reads as {}, entry by entry. */
export function readExpanded(): ExpandedMap {
  const raw = readStorage(PROJECTS_EXPANDED_KEY);
  if (!raw) return {};
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return {};
  }
  if (!parsed || typeof parsed !== "object" || Array.isArray(parsed)) return {};
  const out: ExpandedMap = {};
  for (const [id, open] of Object.entries(parsed as Record<string, unknown>)) if (typeof open === "boolean") out[id] = open;
  return out;
}

/** Writes the map; a failed write is ignored (the rail keeps its copy in memory). */
export function writeExpanded(map: ExpandedMap): void {
  writeStorage(PROJECTS_EXPANDED_KEY, JSON.stringify(map));
}

/** A project without an entry counts as expanded exactly when it is the active one. */
export function isExpanded(map: ExpandedMap, projectId: string, activeId: string | null): boolean {
  return Object.prototype.hasOwnProperty.call(map, projectId) ? map[projectId] : projectId === activeId;
}

/** The map without a removed project's entry; the same map when it had none. */
export function withoutProject(map: ExpandedMap, projectId: string): ExpandedMap {
  if (!Object.prototype.hasOwnProperty.call(map, projectId)) return map;
  const { [projectId]: _gone, ...rest } = map;
  return rest;
}
