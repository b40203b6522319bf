// Pure rules of the voice agent bar: the settings it pushes, its hints and titles, where it may
// be placed, and the orb's drawing per frame.
import type { AppSettings } from "../../state/settings/defaults";

export type AgentState = "idle" | "listening" | "thinking" | "speaking" | "error";
export type Readiness = "preparing" | "ready" | "error";

export const PREPARING_TEXT = "Preparing the voice engine…";
export const DOWNLOADING_TEXT = "Downloading the speech model (one-time)…";
export const LOADING_TEXT = "Loading the model…";
export const ENGINE_FAILED_TEXT = "The voice engine failed to start.";

/** The settings the bar sends as the agent's configuration, in the native record's key order. */
export function agentConfigOf(s: AppSettings) {
  return {
    enabled: s.agentEnabled,
    guidance: s.agentGuidance,
    model: s.agentModel,
    speakReplies: s.agentSpeakReplies,
    voice: s.agentVoice,
    speed: s.agentSpeed,
    listenMode: s.agentListenMode,
    vadSensitivity: s.agentVadSensitivity,
    sttProvider: s.agentSttProvider,
    groqApiKey: s.agentGroqApiKey,
  };
}

export function downloadProgressText(received: number, total: number): string {
  return total > 0 ? `Downloading the speech model… ${Math.round((received / total) * 100)}%` : "Downloading the speech model…";
}

const HINTS: Record<string, [string, string, string]> = {
  // push-to-talk, continuous, toggle
  idle: ["Hold the orb (or hotkey) and speak", "Click to start hands-free listening", "Click the orb and speak"],
  listening: ["Listening… release to send", "Listening… click the orb to stop", "Listening… click again when you're done"],
  thinking: ["Thinking…", "Thinking…", "Thinking…"],
  speaking: ["Speaking…", "Speaking…", "Speaking…"],
  error: ["Something went wrong — try again", "Something went wrong — try again", "Something went wrong — try again"],
};

/** The reply line's hint for a shown state and listen mode. */
export function agentHint(state: string, listenMode: string): string {
  const row = HINTS[state] ?? HINTS.idle;
  return listenMode === "push_to_talk" ? row[0] : listenMode === "continuous" ? row[1] : row[2];
}

export function orbTitle(readiness: Readiness, message: string, listenMode: string): string {
  if (readiness !== "ready") return message;
  if (listenMode === "push_to_talk") return "Hold to talk · release to send";
  if (listenMode === "continuous") return "Click to start / stop hands-free listening";
  return "Click to talk · click again to send";
}

export const BAR_MARGIN = 8;

/** A bar position kept 8 px inside every window edge. */
export function clampBarPosition(
  x: number,
  y: number,
  bar: { width: number; height: number },
  win: { width: number; height: number },
): { x: number; y: number } {
  const clamp = (v: number, max: number) => Math.min(Math.max(BAR_MARGIN, max), Math.max(BAR_MARGIN, v));
  return { x: clamp(x, win.width - bar.width - BAR_MARGIN), y: clamp(y, win.height - bar.height - BAR_MARGIN) };
}

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

const meets = (a: Box, b: Box) =>
  a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height && b.top < a.top + a.height;

/**
 * Where the bar goes while `field` (the focused text field) would lie under it: above the field,
 * else below it, else to its left or right, each kept 8 px inside the window. Null when the bar
 * does not cover the field where it is, or when no place clear of it exists.
 */
export function dodgeField(bar: Box, field: Box, win: { width: number; height: number }): { x: number; y: number } | null {
  if (!meets(bar, field)) return null;
  const size = { width: bar.width, height: bar.height };
  const candidates = [
    [bar.left, field.top - bar.height - BAR_MARGIN],
    [bar.left, field.top + field.height + BAR_MARGIN],
    [field.left - bar.width - BAR_MARGIN, bar.top],
    [field.left + field.width + BAR_MARGIN, bar.top],
  ];
  for (const [x, y] of candidates) {
    const at = clampBarPosition(x, y, size, win);
    if (!meets({ left: at.x, top: at.y, ...size }, field)) return at;
  }
  return null;
}

export const ORB_COLOURS: Record<string, [number, number, number]> = {
  listening: [240, 68, 68],
  thinking: [245, 185, 74],
  speaking: [70, 214, 164],
  error: [240, 101, 101],
};
const IDLE_COLOUR: [number, number, number] = [123, 145, 185];

export function orbColour(state: string): [number, number, number] {
  return ORB_COLOURS[state] ?? IDLE_COLOUR;
}

export interface OrbMotion {
  smoothed: number;
  phase: number;
}

export interface OrbDot {
  x: number;
  y: number;
  radius: number;
}

/** Everything one frame draws, relative to the orb's centre. */
export interface OrbFrame {
  motion: OrbMotion;
  colour: [number, number, number];
  v: number;
  halo: { radius: number; innerRadius: number; alpha: number };
  core: { radius: number; offset: number; innerRadius: number; dark: [number, number, number] };
  dots: OrbDot[];
  dotAlpha: number;
}

/** Advances the orb one frame: smoothing, breathing, halo, core and the three turning dots. */
export function orbFrame(previous: OrbMotion, state: string, level: number, size: number): OrbFrame {
  const target = Math.min(1, Math.max(0, Number.isFinite(level) ? level : 0));
  const smoothed = previous.smoothed + (target - previous.smoothed) * 0.18;
  const phase = previous.phase + 0.03;
  const breath = state === "idle" ? 0.12 + (0.1 * (Math.sin(phase) + 1)) / 2 : 0;
  const v = Math.max(breath, smoothed);
  const R = size / 2 - 2;
  const colour = orbColour(state);
  const haloRadius = R * (0.6 + 0.4 * v);
  const coreRadius = R * (0.42 + 0.16 * v);
  const active = state === "thinking" || state === "listening";
  const turn = phase * (active ? 2.2 : 0.8);
  const dots = [0, 1, 2].map((k) => {
    const angle = turn + (k * 2 * Math.PI) / 3;
    return { x: Math.cos(angle) * 0.82 * R, y: Math.sin(angle) * 0.82 * R, radius: 2 + 1.5 * v };
  });
  return {
    motion: { smoothed, phase },
    colour,
    v,
    halo: { radius: haloRadius, innerRadius: haloRadius * 0.2, alpha: 0.32 + 0.4 * v },
    core: {
      radius: coreRadius,
      offset: coreRadius * 0.3,
      innerRadius: coreRadius * 0.1,
      dark: [colour[0] * 0.5, colour[1] * 0.5, colour[2] * 0.6],
    },
    dots,
    dotAlpha: active ? 1 : state === "speaking" ? 0.5 : 0.18,
  };
}
