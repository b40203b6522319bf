// Pure rules of the voice director: the records it trades with the native director turn, the
// board layouts it can ask for, how a prompt is made one typed line, how a pane's screen becomes a
// mission result, and the texts it shows and says.
import { evenGrid, leaf, makeSplit, type LayoutNode } from "../../terminals/model/layout";
import { pasteSafeText } from "../../terminals/model/inputFilter";

export interface DirectorTerminalCtx {
  handle: string;
  name: string;
  busy: boolean;
  status: string;
}

export interface DirectorMissionCtx {
  id: string;
  label: string;
  status: string;
  result?: string;
}

export interface DirectorInput {
  userText?: string;
  workspace: { name: string; path: string; terminals: DirectorTerminalCtx[]; branch?: string };
  missions: DirectorMissionCtx[];
  observations?: unknown;
}

/** An action as the model wrote it: every field may be missing or of the wrong type. */
export interface DirectorAction {
  op?: unknown;
  handle?: unknown;
  name?: unknown;
  prompt?: unknown;
  text?: unknown;
}

export interface DirectorReply {
  say: string | null;
  actions: unknown[];
  layout: string | null;
  missionLabel: string | null;
  done: boolean;
}

export type PaneStatus = "starting" | "working" | "idle" | "exited";
export type MissionStatus = "running" | "done" | "needs_attention";

export interface MissionChip {
  id: string;
  label: string;
  status: MissionStatus;
}

export const DIRECTOR_TIMING = {
  launchMaxMs: 20000,
  settlePollMs: 200,
  settleMinMs: 1500,
  settleQuietMs: 1200,
  settleMaxMs: 12000,
  enterDelayMs: 60,
  missionPollMs: 400,
  neverBusyMs: 8000,
  missionLimitMs: 30 * 60 * 1000,
  snapshotRows: 40,
  resultChars: 4000,
} as const;

/** The project's layout tree for a director layout name and n panes. */
export function directorLayout(name: string, n: number): LayoutNode {
  if (n <= 1) return leaf();
  switch (name) {
    case "columns":
      return makeSplit("col", Array.from({ length: n }, leaf));
    case "rows":
      return makeSplit("row", Array.from({ length: n }, leaf));
    case "main-left":
      return makeSplit("col", [leaf(), evenGrid(n - 1, 0.7)], [0.55, 0.45]);
    case "main-top":
      return makeSplit("row", [leaf(), evenGrid(n - 1, 5)], [0.55, 0.45]);
    default:
      return evenGrid(n);
  }
}

/**
 * A prompt as the director types it: every run of line breaks becomes one space, so the text
 * arrives as one line that Enter sends whole; control characters are dropped, so a model's text
 * cannot interrupt the agent or drive the terminal. Empty when nothing is left.
 */
export function promptLine(text: string): string {
  return pasteSafeText(text.replace(/(\r?\n)+/g, " ").replace(/\r/g, " ")).trim();
}

/** A pane's screen as a mission result: no blanks before line ends or at the end, the last 4,000 characters. */
export function tidyScreen(text: string): string {
  const tidy = text.replace(/[ \t]+\n/g, "\n").replace(/\s+$/, "");
  return tidy.length > DIRECTOR_TIMING.resultChars ? tidy.slice(tidy.length - DIRECTOR_TIMING.resultChars) : tidy;
}

/** The text of a finished mission's results: "[handle]", its screen, entries apart by a blank line. */
export function missionResultText(results: Map<string, string>): string {
  return [...results].map(([handle, text]) => `[${handle}]\n${text}`).join("\n\n");
}

export function announcement(label: string, status: MissionStatus): string {
  return status === "needs_attention"
    ? `Heads up — the ${label} task hit a snag. Say the word and I'll walk you through it.`
    : `Heads up — the ${label} task just finished. Say the word for the rundown.`;
}

export function missionStateText(status: MissionStatus): string {
  if (status === "done") return "done — say “brief me” for the rundown";
  if (status === "needs_attention") return "needs attention";
  return "running";
}

/** The text of an action field that should be one, trimmed; "" otherwise. */
export function actionText(value: unknown): string {
  return typeof value === "string" ? value.trim() : "";
}

export function asAction(value: unknown): DirectorAction {
  return value && typeof value === "object" && !Array.isArray(value) ? (value as DirectorAction) : {};
}
