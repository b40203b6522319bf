import type { AppMode } from "../../state/settings/defaults";

export interface AppModeEntry {
  id: AppMode;
  label: string;
  hint: string;
}

/** In this order: the order gives Ctrl+1/2/3 and the switch's thumb position. */
export const appModes: readonly AppModeEntry[] = [
  { id: "code", label: "Code", hint: "Work directly in project terminals" },
  { id: "agents", label: "Workflows", hint: "Route a task through planning, building, and review with a model for each role" },
  { id: "factory", label: "Factory", hint: "Loops — panes that re-run an agent toward a goal until a check passes" },
];

/** A count as a badge shows it. */
export function badgeText(count: number): string {
  return count > 99 ? "99+" : String(count);
}
