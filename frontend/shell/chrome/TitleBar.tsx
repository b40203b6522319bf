import { useEffect, useState } from "react";
import { useThreads } from "../../workflows/threads";
import { getAppVersion } from "../commands";
import { useUpdates } from "../../ui/updates";
import { useActiveProject, useAppActions, useAppSelector } from "../../ui/app-store";
import { classNames } from "../../ui/Button";
import { Icon, type IconName } from "../../ui/Icon";
import { useAttentionCounts } from "./attention";
import { badgeText } from "./modes";
import { ModeSwitch } from "./ModeSwitch";
import { shellView } from "../../ui/slots";
import { VoiceAppButton } from "./VoiceAppButton";
import { WindowButtons } from "./WindowButtons";

interface TitleButtonProps {
  icon: IconName;
  label: string;
  title: string;
  onClick(): void;
  active?: boolean;
  pressed?: boolean;
  className?: string;
  children?: React.ReactNode;
}

function TitleButton({ icon, label, title, onClick, active, pressed, className, children }: TitleButtonProps) {
  return (
    <button
      type="button"
      className={classNames("title-btn", active && "active", className)}
      aria-label={label}
      aria-pressed={pressed}
      title={title}
      onClick={onClick}
    >
      <Icon name={icon} size={15} />
      {children}
    </button>
  );
}

function Brand() {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let alive = true;
    getAppVersion().then(
      (v) => alive && typeof v === "string" && v !== "" && setVersion(v),
      () => {},
    );
    return () => {
      alive = false;
    };
  }, []);
  return (
    <span className="brand" title={version ? `Halvex v${version}` : "Halvex"}>
      <svg className="brand-glyph" width="16" height="16" viewBox="0 0 16 16" aria-hidden="true">
        <rect x="1" y="1" width="14" height="14" rx="4" fill="var(--accent)" />
        <path d="M5 4.5v7M11 4.5v7M5 8h6" stroke="var(--accent-text)" strokeWidth="1.8" strokeLinecap="round" />
      </svg>
      <span className="brand-word">Halvex</span>
    </span>
  );
}

function UpdateButton() {
  const { available, voiceAvailable, result, voice, installing, install } = useUpdates();
  if (!available && !voiceAvailable) return null;
  const appVersion = result?.latestVersion ?? "";
  const voiceVersion = voice?.latestVersion ?? "";
  const text = installing
    ? "Updating…"
    : available && voiceAvailable
      ? "Update Halvex + Voice"
      : voiceAvailable
        ? "Update Voice"
        : "Update Halvex";
  let tooltip = "Update Halvex";
  if (available && voiceAvailable && appVersion) tooltip = `Update Halvex to ${appVersion} and Voice to ${voiceVersion}`;
  else if (!available && voiceAvailable && voiceVersion) tooltip = `Update Halvex Voice to ${voiceVersion}`;
  else if (available && !voiceAvailable && appVersion) tooltip = `Update Halvex to ${appVersion}`;
  return (
    <button type="button" className="update-pill" title={tooltip} disabled={installing} onClick={() => void install()}>
      <Icon name="refresh" size={12} />
      {text}
    </button>
  );
}

export function TitleBar({ onOpenPalette }: { onOpenPalette(): void }) {
  const actions = useAppActions();
  const activeProject = useActiveProject();
  const view = useAppSelector((s) => s.view);
  const railHidden = useAppSelector((s) => s.sidebarCollapsed);
  const appMode = useAppSelector((s) => s.settings.appMode);
  const agentOn = useAppSelector((s) => s.settings.agentEnabled === true);
  const { prefsFor, actions: threadActions } = useThreads();
  const { inbox } = useAttentionCounts();
  const ProjectTabs = shellView("ProjectTabs");
  const dockOpen = activeProject ? prefsFor(activeProject.id).dockOpen === true : false;

  return (
    <header className="titlebar" data-drag-region>
      <div className="titlebar-left" data-drag-region>
        <Brand />
        <TitleButton
          icon={railHidden ? "panelLeftOpen" : "panelLeftClose"}
          label={railHidden ? "Show projects" : "Hide projects"}
          title={railHidden ? "Show projects" : "Hide projects"}
          onClick={() => actions.toggleSidebar()}
        />
        {railHidden && ProjectTabs && <ProjectTabs />}
      </div>
      <div className="titlebar-center" data-drag-region>
        <ModeSwitch />
      </div>
      <div className="titlebar-right" data-drag-region>
        <TitleButton icon="search" label="Search and commands" title="Search and commands  (Ctrl+K)" onClick={onOpenPalette} />
        <TitleButton
          icon="inbox"
          label={inbox > 0 ? `Inbox — ${inbox} new` : "Inbox"}
          title="Inbox — everything new or waiting on you"
          active={view === "inbox"}
          onClick={() => actions.setView(view === "inbox" ? "workspace" : "inbox")}
        >
          {inbox > 0 && <span className="title-badge">{badgeText(inbox)}</span>}
        </TitleButton>
        {view === "workspace" && appMode === "code" && activeProject && (
          <TitleButton
            icon="panelRight"
            label={dockOpen ? "Hide the project dock" : "Show the project dock"}
            title="Browser · Changes · Files"
            pressed={dockOpen}
            active={dockOpen}
            onClick={() => threadActions.setPrefs(activeProject.id, { dockOpen: !dockOpen })}
          />
        )}
        <UpdateButton />
        <VoiceAppButton />
        <TitleButton
          icon={agentOn ? "orb" : "orbOff"}
          label="Halvex Agent"
          title={agentOn ? "Halvex Agent is on — click to hide" : "Turn on Halvex Agent"}
          pressed={agentOn}
          className={classNames("title-btn-strong", agentOn && "agent-on")}
          onClick={() => actions.updateSettings({ agentEnabled: !agentOn })}
        />
        {railHidden && (
          <TitleButton icon="home" label="Home" title="Home" active={view === "dashboard"} onClick={() => actions.setView("dashboard")} />
        )}
        <TitleButton
          icon="settings"
          label="Settings"
          title="Settings"
          active={view === "settings"}
          onClick={() => actions.setView(view === "settings" ? "workspace" : "settings")}
        />
        <WindowButtons />
      </div>
    </header>
  );
}
