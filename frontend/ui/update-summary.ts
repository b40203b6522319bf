import type { UpdateInfo, VoiceUpdateInfo } from "../services/app-commands";

/** "Update available: Halvex 1.2.0 + Voice 2.0", or null when nothing is new. */
export function updateSummary(result: UpdateInfo | null, voice: VoiceUpdateInfo | null): string | null {
  const parts: string[] = [];
  if (result?.available && result.latestVersion) parts.push(`Halvex ${result.latestVersion}`);
  if (voice?.available) parts.push(`Voice ${voice.latestVersion ?? ""}`.trimEnd());
  return parts.length > 0 ? `Update available: ${parts.join(" + ")}` : null;
}
