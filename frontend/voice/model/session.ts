// Pure rules of the voice agent's session: what a press of the orb or the hotkey does in each
// listen mode and state, what the bar shows for the agent's state, and what an engine phase
// means for readiness.
import { ENGINE_FAILED_TEXT, LOADING_TEXT, type Readiness } from "./bar";

/**
 * What a press does: nothing before the engine is ready; push to talk starts; hands-free starts
 * the loop from rest and ends it otherwise; toggle starts from rest, ends a recording, and stops
 * whatever the agent is doing after that.
 */
export type PressAction = "none" | "start" | "start-hands-free" | "end-hands-free" | "stop-listening" | "stop-agent";

export function pressAction(readiness: Readiness, listenMode: string, shown: string): PressAction {
  if (readiness !== "ready") return "none";
  const atRest = shown === "idle" || shown === "error";
  if (listenMode === "push_to_talk") return "start";
  if (listenMode === "continuous") return atRest ? "start-hands-free" : "end-hands-free";
  if (atRest) return "start";
  return shown === "listening" ? "stop-listening" : "stop-agent";
}

/** The state the bar shows: hands-free keeps showing "listening" while the agent rests between turns. */
export function shownState(next: string, listenMode: string, handsFree: boolean): string {
  return next === "idle" && listenMode === "continuous" && handsFree ? "listening" : next;
}

/**
 * The readiness an engine phase brings, with its message (none when ready: the orb's title then
 * says what a press does); null for a phase that changes nothing.
 */
export function readinessOfPhase(phase: string, message?: string | null): { readiness: Readiness; message?: string } | null {
  if (phase === "ready") return { readiness: "ready" };
  if (phase === "loading") return { readiness: "preparing", message: LOADING_TEXT };
  if (phase === "error") return { readiness: "error", message: message || ENGINE_FAILED_TEXT };
  return null;
}
