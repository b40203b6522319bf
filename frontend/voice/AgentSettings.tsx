// The "Halvex Agent" settings page: switching the voice agent on, its model, guidance, project
// control, transcription, listening, hotkey and voice. Every control writes its setting at once;
// the bar sees the change and hands it to the native agent.
import { useEffect, useState, type ReactNode } from "react";
import { onSecretStoreState, secretStoreState } from "../platform/secrets";
import type { AppSettings } from "../state/settings/defaults";
import { Button } from "../ui/Button";
import { useAppActions, useAppSelector } from "../ui/app-store";
import { RadioCard, RangeSlider, SettingRow, SettingsGroup, SettingsPage, SettingSwitch } from "../ui/settings-blocks";
import { setAgentHotkey } from "./commands";
import { HotkeyRecorder } from "./HotkeyRecorder";
import { agentModelOptions, GROQ_CONSOLE_URL, listenModeOptions, sttProviderOptions, type AgentOption } from "./model/options";
import { VoicePicker } from "./VoicePicker";
import "./voice.css";

function RadioGroup({
  label,
  options,
  value,
  onSelect,
}: {
  label: string;
  options: readonly AgentOption[];
  value: string;
  onSelect(id: string): void;
}) {
  return (
    <div className="agent-radios" role="radiogroup" aria-label={label}>
      {options.map((o) => (
        <RadioCard key={o.id} selected={value === o.id} title={o.name} desc={o.hint} onSelect={() => onSelect(o.id)} />
      ))}
    </div>
  );
}

function useSecretStoreMissing(): boolean {
  const [state, setState] = useState(secretStoreState);
  useEffect(() => onSecretStoreState(setState), []);
  return state === "unavailable";
}

function Code({ children }: { children: ReactNode }) {
  return <code>{children}</code>;
}

export default function AgentSettings() {
  const s = useAppSelector((state) => state.settings);
  const { updateSettings } = useAppActions();
  const set = (patch: Partial<AppSettings>) => updateSettings(patch);
  const noSecretStore = useSecretStoreMissing();

  return (
    <SettingsPage
      title="Halvex Agent"
      subtitle="A floating voice assistant you can talk to. Speech-to-text runs on-device; replies come from your Claude login."
    >
      <SettingsGroup title="Halvex Agent">
        <SettingRow
          label="Enable Halvex Agent"
          help={
            <>
              Shows a floating bar in the app. Click the orb and speak — Halvex transcribes on-device and replies in text. Requires the{" "}
              <Code>claude</Code> CLI installed and signed in. The first time you enable it, a one-time speech model (~140 MB) downloads.
            </>
          }
        >
          <SettingSwitch label="Enable Halvex Agent" checked={s.agentEnabled} onChange={(v) => set({ agentEnabled: v })} />
        </SettingRow>
      </SettingsGroup>

      {s.agentEnabled && (
        <>
          <SettingsGroup title="Model" description="Which Claude model Halvex replies with.">
            <RadioGroup label="Agent model" options={agentModelOptions} value={s.agentModel} onSelect={(id) => set({ agentModel: id })} />
          </SettingsGroup>

          <SettingsGroup title="Guidance" description="Shapes Halvex's personality and rules. Applied at the start of each conversation.">
            <textarea
              className="agent-guidance"
              rows={4}
              aria-label="Guidance"
              value={s.agentGuidance}
              placeholder="How should Halvex behave? e.g. 'You are a terse, witty assistant who…'"
              onChange={(e) => set({ agentGuidance: e.target.value })}
            />
          </SettingsGroup>

          <SettingsGroup title="Project control" description="Let Halvex act on the project you're in, not just chat.">
            <SettingRow
              label="Drive my project"
              help={
                <>
                  When you ask Halvex to do something while a project is open, it opens terminals running <Code>claude</Code>, prompts them,
                  watches them finish, and speaks back a brief — instead of just answering. It never pushes or merges; landing the work
                  stays your manual step. Off keeps Halvex chat-only.
                </>
              }
            >
              <SettingSwitch label="Drive my project" checked={s.agentDirectorEnabled} onChange={(v) => set({ agentDirectorEnabled: v })} />
            </SettingRow>
          </SettingsGroup>

          <SettingsGroup title="Transcription" description="How your speech becomes text.">
            <RadioGroup
              label="Transcription provider"
              options={sttProviderOptions}
              value={s.agentSttProvider}
              onSelect={(id) => set({ agentSttProvider: id })}
            />
            {s.agentSttProvider === "groq" && (
              <SettingRow label="Groq API key" stacked>
                <input
                  className="agent-key-input"
                  type="password"
                  autoComplete="off"
                  spellCheck={false}
                  aria-label="Groq API key"
                  placeholder="gsk_…"
                  value={s.agentGroqApiKey}
                  onChange={(e) => set({ agentGroqApiKey: e.target.value })}
                />
                <p className="agent-note">
                  Your key stays on this device, in your desktop's secret store. Create one at{" "}
                  <a href={GROQ_CONSOLE_URL} target="_blank" rel="noreferrer">
                    console.groq.com/keys
                  </a>
                  . If a request fails (bad key, offline), Halvex falls back to on-device whisper.
                </p>
                {noSecretStore && <p className="agent-note">No secret store is running, so the key is kept for this session only.</p>}
              </SettingRow>
            )}
          </SettingsGroup>

          <SettingsGroup title="Listening" description="How you talk to Halvex.">
            <RadioGroup
              label="Listening mode"
              options={listenModeOptions}
              value={s.agentListenMode}
              onSelect={(id) => set({ agentListenMode: id })}
            />
            {s.agentListenMode === "continuous" && (
              <SettingRow label="Mic sensitivity" help="Higher picks up quieter speech; lower ignores background noise.">
                <RangeSlider
                  label="Mic sensitivity"
                  min={0}
                  max={100}
                  suffix="%"
                  value={Math.round(s.agentVadSensitivity * 100)}
                  onChange={(v) => set({ agentVadSensitivity: v / 100 })}
                />
              </SettingRow>
            )}
            <SettingRow
              label="Global hotkey"
              help="Trigger the mic from anywhere — hold it in push-to-talk, tap it in toggle or continuous. Works even when Halvex isn't focused."
            >
              <HotkeyRecorder
                value={s.agentHotkey}
                onChange={(accelerator) =>
                  // Stored only once the desktop took it; a refusal keeps the previous one.
                  setAgentHotkey(accelerator).then(() => set({ agentHotkey: accelerator }))
                }
              />
              {s.agentHotkey !== "" && (
                <Button size="sm" variant="ghost" onClick={() => set({ agentHotkey: "" })}>
                  Clear
                </Button>
              )}
            </SettingRow>
          </SettingsGroup>

          <SettingsGroup title="Voice" description="Hear replies, not just read them.">
            <SettingRow label="Speak replies aloud" help="Halvex reads each reply out loud. Start talking again to interrupt it.">
              <SettingSwitch label="Speak replies aloud" checked={s.agentSpeakReplies} onChange={(v) => set({ agentSpeakReplies: v })} />
            </SettingRow>
            {s.agentSpeakReplies && (
              <>
                <VoicePicker voice={s.agentVoice} speed={s.agentSpeed} onPick={(voice) => set({ agentVoice: voice })} />
                <SettingRow label="Speaking speed" help="How fast Halvex talks (100% is natural).">
                  <RangeSlider
                    label="Speaking speed"
                    min={50}
                    max={200}
                    suffix="%"
                    value={Math.round(s.agentSpeed * 100)}
                    onChange={(v) => set({ agentSpeed: v / 100 })}
                  />
                </SettingRow>
              </>
            )}
          </SettingsGroup>

          <p className="agent-note">
            Premium voices run <strong>fully on-device</strong> (Kokoro neural TTS) — no cloud, no API keys. If they aren't downloaded,
            Halvex falls back to your system voice.
          </p>
        </>
      )}
    </SettingsPage>
  );
}
