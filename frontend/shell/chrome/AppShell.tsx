import { useCallback, useEffect, useRef, useState, type CSSProperties } from "react";
import { startUsageMetricsPump } from "../../services/usage-metrics";
import { useThreads } from "../../workflows/threads";
import { CheatSheet } from "../keyboard/CheatSheet";
import { useAppShortcuts, useNavigationShortcuts } from "../keyboard/shortcuts";
import { applyTheme } from "../../ui/apply-theme";
import { clampSidebarWidth } from "../../state/settings/ranges";
import { useAppActions, useAppSelector } from "../../ui/app-store";
import { classNames } from "../../ui/Button";
import { CloseGuard } from "./CloseGuard";
import { RailResizer } from "./RailResizer";
import { ResizeHandles } from "../../ui/ResizeHandles";
import { shellView, type InboxThreadTarget } from "../../ui/slots";
import { TitleBar } from "./TitleBar";
import { ProjectView } from "./ProjectView";
import { useCrewCloudSync } from "./useCrewCloudSync";
import "./frame.css";
import "./chrome.css";

/** The main window's frame: title bar, projects rail, stage and the window-wide overlays. */
export function AppShell() {
  const actions = useAppActions();
  const theme = useAppSelector((s) => s.settings.theme);
  const sidebarWidth = useAppSelector((s) => s.settings.sidebarWidth);
  const agentEnabled = useAppSelector((s) => s.settings.agentEnabled);
  const view = useAppSelector((s) => s.view);
  const projects = useAppSelector((s) => s.projects);
  const activeProjectId = useAppSelector((s) => s.activeProjectId);
  const railShows = useAppSelector((s) => !s.sidebarCollapsed);
  const { actions: threadActions } = useThreads();
  const [cheatOpen, setCheatOpen] = useState(false);
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [promptsOpen, setPromptsOpen] = useState(false);
  const [settingsProjectId, setSettingsProjectId] = useState<string | null>(null);
  const shellRef = useRef<HTMLDivElement>(null);

  useAppShortcuts({
    togglePalette: () => setPaletteOpen((open) => !open),
    toggleCheatSheet: () => setCheatOpen((open) => !open),
  });
  useNavigationShortcuts();

  useEffect(() => applyTheme(theme), [theme]);
  // The two opt-in uploads; each reads its switch from storage at every tick.
  useCrewCloudSync(projects);
  useEffect(() => startUsageMetricsPump(), []);

  const projectsRef = useRef(projects);
  projectsRef.current = projects;
  const openProjectSettings = useCallback((projectId: string) => {
    setSettingsProjectId((current) => (current !== null && projectsRef.current.some((w) => w.id === current) ? current : projectId));
  }, []);

  const openThread = (target: InboxThreadTarget) => {
    actions.updateSettings({ appMode: "agents" });
    actions.setActiveProject(target.projectId);
    threadActions.selectAgent(target.agentId ?? null);
    threadActions.selectThread(target.agentId ? `agent:${target.agentId}` : target.projectId, target.threadId);
  };

  const ProjectsSidebar = shellView("ProjectsSidebar");
  const HomeView = shellView("HomeView");
  const InboxView = shellView("InboxView");
  const SettingsView = shellView("SettingsView");
  const CommandPalette = shellView("CommandPalette");
  const PromptLibrary = shellView("PromptLibrary");
  const ProjectSettings = shellView("ProjectSettings");
  const AgentBar = shellView("AgentBar");
  const SnipController = shellView("SnipController");

  const settingsProject = projects.find((w) => w.id === settingsProjectId) ?? null;
  const shellStyle = { "--sidebar-w": `${clampSidebarWidth(sidebarWidth)}px` } as CSSProperties;

  return (
    <div className="app-shell">
      <TitleBar onOpenPalette={() => setPaletteOpen(true)} />
      <div ref={shellRef} className={classNames("shell-grid", !railShows && "rail-collapsed")} style={shellStyle}>
        <aside className="shell-rail">{ProjectsSidebar && <ProjectsSidebar openProjectSettings={openProjectSettings} />}</aside>
        {railShows && <RailResizer shellRef={shellRef} />}
        <main className="shell-stage">
          <div className={classNames("stage-layer", view !== "workspace" && "stage-hidden")} aria-hidden={view !== "workspace"}>
            <ProjectView />
          </div>
          {view === "dashboard" && <div className="stage-overlay">{HomeView && <HomeView />}</div>}
          {view === "inbox" && <div className="stage-overlay">{InboxView && <InboxView onOpenThread={openThread} />}</div>}
          {view === "settings" && <div className="stage-overlay">{SettingsView && <SettingsView />}</div>}
        </main>
      </div>
      <ResizeHandles />
      <CheatSheet open={cheatOpen} onClose={() => setCheatOpen(false)} />
      <CloseGuard />
      {CommandPalette && (
        <CommandPalette
          open={paletteOpen}
          onClose={() => setPaletteOpen(false)}
          onOpenPrompts={() => setPromptsOpen(true)}
          onOpenProjectSettings={() => activeProjectId && openProjectSettings(activeProjectId)}
          onOpenInbox={() => actions.setView("inbox")}
        />
      )}
      {PromptLibrary && <PromptLibrary open={promptsOpen} onClose={() => setPromptsOpen(false)} />}
      {ProjectSettings && settingsProject && <ProjectSettings project={settingsProject} onClose={() => setSettingsProjectId(null)} />}
      {AgentBar && agentEnabled && <AgentBar />}
      {SnipController && <SnipController />}
    </div>
  );
}
