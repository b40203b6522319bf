// Wrappers of the native commands for application updates and the separate Halvex Voice
// application. Each returns the command's promise unchanged, so failures arrive as its sentence.
import { invoke, listen, type UnlistenFn } from "../platform/ipc";

export interface UpdateInfo {
  available: boolean;
  currentVersion: string;
  latestVersion: string | null;
  notes: string | null;
}

export interface VoiceStatus {
  installed: boolean;
  path: string | null;
  running: boolean;
  pid: number | null;
  uptimeSecs: number | null;
  version: string | null;
}

export interface VoiceUpdateInfo {
  currentVersion: string | null;
  latestVersion: string | null;
  notes: string | null;
  available: boolean;
}

export const checkAppUpdate = () => invoke<UpdateInfo>("check_for_updates");
export const installAppUpdate = () => invoke<void>("install_update");
export const voiceAppStatus = () => invoke<VoiceStatus>("voice_status");
export const voiceAppInstall = () => invoke<void>("voice_install");
export const voiceAppLaunch = () => invoke<void>("voice_launch");
export const voiceAppQuit = () => invoke<void>("voice_quit");
export const voiceAppRestart = () => invoke<void>("voice_restart");
export const voiceAppCheckUpdate = () => invoke<VoiceUpdateInfo>("voice_check_update");
export const voiceAppUpdate = () => invoke<void>("voice_update");

/** Follows the install and update progress texts; resolves to the function that stops it. */
export function onVoiceAppSetupProgress(callback: (text: string) => void): Promise<UnlistenFn> {
  return listen<unknown>("voice-setup://progress", (e) => {
    if (typeof e.payload === "string") callback(e.payload);
  });
}
