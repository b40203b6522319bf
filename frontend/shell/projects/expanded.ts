// Which projects of the rail are opened up to show their workflows, kept in local storage.
import { writeStorage } from "../../platform/local-storage";
import { readStoredJson } from "../../platform/stored-json";
import { PROJECTS_EXPANDED_KEY } from "../../state";

export type ExpandedMap = Record<string, boolean>;

/** The stored map, entry by entry; anything missing or not an object reads as {}, and text that
 *  does not parse is kept under its ".corrupt" key first. */
export function readExpanded(): ExpandedMap {
  const parsed = readStoredJson(PROJECTS_EXPANDED_KEY);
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
