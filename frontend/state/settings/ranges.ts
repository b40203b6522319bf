// Ranges and choices of the settings that the views clamp or offer.
import { sidebarWidthLimits, terminalFontSizeLimits } from "./defaults";

export const agentSpeedLimits = { min: 0.5, max: 2 } as const;
export const agentVadSensitivityLimits = { min: 0, max: 1 } as const;
export const agentModels = ["haiku", "sonnet", "opus"] as const;
export const agentListenModes = ["toggle", "push_to_talk", "continuous"] as const;
export const agentSttProviders = ["local", "groq"] as const;
export const defaultShellChoices = ["/bin/zsh", "/bin/bash", "/bin/fish"] as const;

export const agentVoiceIds = [
  "af_heart",
  "af_bella",
  "af_nicole",
  "af_aoede",
  "af_sarah",
  "am_michael",
  "am_fenrir",
  "am_puck",
  "bf_emma",
  "bf_isabella",
  "bm_george",
  "bm_fable",
] as const;

/** The projects rail's width as shown: whole pixels within its limits, 200 for anything unusable. */
export function clampSidebarWidth(value: unknown): number {
  if (typeof value !== "number" || !Number.isFinite(value)) return sidebarWidthLimits.min;
  return Math.min(sidebarWidthLimits.max, Math.max(sidebarWidthLimits.min, Math.round(value)));
}

/** The terminal font size as used: whole pixels within its limits, 15 for anything unusable. */
export function clampTerminalFontSize(value: unknown): number {
  if (typeof value !== "number" || !Number.isFinite(value)) return 15;
  return Math.min(terminalFontSizeLimits.max, Math.max(terminalFontSizeLimits.min, Math.round(value)));
}
