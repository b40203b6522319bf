// How terminals start and reopen, and the policies of Code mode and Factory.
import { useAppActions, useAppSelector } from "../../ui/app-store";
import { classNames } from "../../ui/Button";
import { PolicyLine, RadioCard, RangeSlider, SettingRow, SettingsGroup, SettingsPage, SettingSwitch } from "../../ui/settings-blocks";
import { terminalFontSizeLimits } from "../../state/settings/defaults";
import { shellPresets } from "./sections";

export function ProjectsSettings() {
  const actions = useAppActions();
  const s = useAppSelector((state) => state.settings);
  const set = actions.updateSettings;
  return (
    <SettingsPage
      title="Workspace"
      subtitle="Choose how terminals reopen and where they run. Each Factory keeps its own automation settings."
    >
      <SettingsGroup title="Terminal defaults" description="Default settings for new terminal panes.">
        <SettingRow label="Default shell" help="Leave blank to use the OS default.">
          <div className="settings-shell-field">
            <input
              className="settings-input"
              aria-label="Default shell"
              placeholder="OS default"
              spellCheck={false}
              value={s.defaultShell}
              onChange={(e) => set({ defaultShell: e.target.value })}
            />
            <div className="settings-chips">
              {shellPresets(navigator.platform).map((preset) => (
                <button
                  key={preset}
                  type="button"
                  className={classNames("settings-chip", s.defaultShell === preset && "active")}
                  onClick={() => set({ defaultShell: preset })}
                >
                  {preset}
                </button>
              ))}
              {s.defaultShell !== "" && (
                <button type="button" className="settings-chip" onClick={() => set({ defaultShell: "" })}>
                  Reset
                </button>
              )}
            </div>
          </div>
        </SettingRow>
        <SettingRow
          label="Font size"
          help="Comfortable text size for terminal panes. Wide panes use this size; narrow panes shrink a little so output doesn't wrap. Applies instantly."
        >
          <RangeSlider
            label="Font size"
            min={terminalFontSizeLimits.min}
            max={terminalFontSizeLimits.max}
            value={s.terminalFontSize}
            suffix="px"
            onChange={(size) => set({ terminalFontSize: size })}
          />
        </SettingRow>
        <SettingRow
          label="Re-run agents on reopen"
          help={
            <>
              Relaunch each pane&apos;s last agent (e.g. <code>claude</code>) when a project reopens. Off arms it behind a one-click Run
              chip instead.
            </>
          }
        >
          <SettingSwitch label="Re-run agents on reopen" checked={s.reopenAgents} onChange={(on) => set({ reopenAgents: on })} />
        </SettingRow>
        <SettingRow
          label="Resume agent sessions on reopen"
          help={
            <>
              When a project reopens, put each agent pane back into the conversation it was already having. Claude panes resume their own
              thread by id (<code>claude --resume …</code>), so several panes on one repo folder never land in each other&apos;s
              conversation; a pane whose session is gone quietly starts a new one. Other CLIs use their generic resume flag, or relaunch
              normally when they have none. An interrupted turn can&apos;t be recovered — its process was killed — this brings back the
              conversation.
            </>
          }
        >
          <SettingSwitch
            label="Resume agent sessions on reopen"
            checked={s.resumeAgentSessions}
            onChange={(on) => set({ resumeAgentSessions: on })}
          />
        </SettingRow>
        <SettingRow
          label="Reopen last project on launch"
          help="Start in the project that was open when you closed the app — its board rebuilds itself the same way it does when you click into it. Off lands you on the home dashboard instead."
        >
          <SettingSwitch
            label="Reopen last project on launch"
            checked={s.reopenLastWorkspace}
            onChange={(on) => set({ reopenLastWorkspace: on })}
          />
        </SettingRow>
      </SettingsGroup>
      <SettingsGroup
        title="Code mode"
        description="Code is a freeform terminal board over your project. Use it like normal repo terminals, with Halvex adding layout, status, and safety."
      >
        <SettingRow label="Terminals run in" stacked>
          <div role="radiogroup" aria-label="Terminals run in" className="settings-radio-group">
            <RadioCard
              selected={!s.isolatedWorktrees}
              onSelect={() => set({ isolatedWorktrees: false })}
              title="Project folder"
              pill={{ label: "Recommended", kind: "accent" }}
              desc="Terminals run directly in the project folder. Best for normal dev flow and hot reload."
            />
            <RadioCard
              selected={s.isolatedWorktrees}
              onSelect={() => set({ isolatedWorktrees: true })}
              title="Isolated worktree per terminal"
              pill={{ label: "Advanced", kind: "warn" }}
              desc="Each new terminal gets its own temporary branch and worktree. Useful for parallel experiments. Dev servers and hot reload run from that worktree. Halvex will not merge, push, or delete changes without your approval."
            />
          </div>
          <p className="settings-note">Applies to new terminals only.</p>
        </SettingRow>
      </SettingsGroup>
      <SettingsGroup
        title="Revu Didarev"
        description="Automation settings live with each repository. Open its factory and choose Operations to change verification, review scenarios, model routing, or budgets."
      >
        <PolicyLine>Tasks build and verify in isolated worktrees.</PolicyLine>
        <PolicyLine>Choose manual approval or automatic merging when you submit a task.</PolicyLine>
        <PolicyLine>Verification must pass before a change can merge.</PolicyLine>
      </SettingsGroup>
      <SettingsGroup title="Git safety" description="Code mode keeps delivery under your control.">
        <PolicyLine>Code mode never auto-merges into your base branch.</PolicyLine>
        <PolicyLine>Halvex never auto-pushes without your approval.</PolicyLine>
        <PolicyLine>Protected branches require confirmation before a direct merge.</PolicyLine>
        <PolicyLine>Dirty worktrees are never deleted without confirmation.</PolicyLine>
      </SettingsGroup>
    </SettingsPage>
  );
}
