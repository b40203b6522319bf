// The Connections page's fixed choices and its rule for the issue-label list.

/** The operation in progress; every control waits while one runs. */
export type ConnectionOp =
  "connect" | "slug" | "sync" | "disconnect" | "importIssues" | "labels" | "cadence" | "commentOnStart" | "commentOnShip" | "closeOnShip";

export const SYNC_CADENCES: readonly { minutes: number; label: string }[] = [
  { minutes: 0, label: "Manual only" },
  { minutes: 15, label: "Every 15 min" },
  { minutes: 60, label: "Hourly" },
  { minutes: 360, label: "Every 6 hours" },
  { minutes: 1440, label: "Daily" },
];

/** The labels typed as comma-separated text: trimmed, empty entries dropped. */
export function parseLabels(text: string): string[] {
  return text
    .split(",")
    .map((label) => label.trim())
    .filter((label) => label !== "");
}

/** Whether saving `next` would change the stored labels (spacing alone changes nothing). */
export function labelsChanged(next: readonly string[], stored: readonly string[]): boolean {
  return next.join("|") !== stored.join("|");
}
