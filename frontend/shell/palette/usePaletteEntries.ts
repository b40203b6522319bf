// The palette's entries from the stores, with what running each does; rebuilt only while the
// palette is open and one of its sources changed.
import { useMemo, useRef } from "react";
import { useThreads } from "../../workflows/threads";
import { requestNewWorkflow } from "../projects";
import type { TerminalRecord } from "../../state";
import { useApp } from "../../ui/app-store";
import { useToast } from "../../ui/toasts";
import { useConnectFolder } from "../../ui/useConnectFolder";
import { usePromptDelivery } from "../prompts/usePromptDelivery";
import { paletteEntries, type PaletteItem } from "./entries";

/** The palette's own callbacks, which some entries run. */
export interface PaletteCallbacks {
  onOpenPrompts(): void;
  onOpenProjectSettings(): void;
  onOpenInbox(): void;
}

/** After a terminal is picked, the board moves it into view before it takes the focus. */
export const REFOCUS_DELAY_MS = 60;

export function usePaletteEntries(open: boolean, props: PaletteCallbacks): PaletteItem[] {
  const { state, actions } = useApp();
  const threads = useThreads();
  const toast = useToast();
  const connectFolder = useConnectFolder();
  const latest = useRef({ props, state });
  latest.current = { props, state };

  const delivery = usePromptDelivery();
  const activeId = state.activeProjectId;
  const canInsertPrompt = delivery.canInsert;
  const dockOpen = activeId ? threads.prefsFor(activeId).dockOpen === true : false;

  return useMemo(() => {
    if (!open) return [];
    const showWorkspace = () => {
      if (latest.current.state.activeProjectId) actions.setView("workspace");
    };
    const enterMode = (mode: "code" | "agents" | "factory") => {
      if (latest.current.state.settings.appMode !== mode) actions.updateSettings({ appMode: mode });
    };
    return paletteEntries(
      {
        appMode: state.settings.appMode,
        projects: state.projects,
        activeProjectId: activeId,
        terminals: state.terminals,
        threads: threads.state.threads,
        agents: threads.state.agents,
        prompts: threads.state.prompts,
        canInsertPrompt,
        dockOpen,
        railCollapsed: state.sidebarCollapsed,
        inboxCount: threads.inbox.length,
      },
      {
        switchMode: (mode) => {
          enterMode(mode);
          showWorkspace();
        },
        openProject: (id) => actions.setActiveProject(id),
        openTerminal: (t: TerminalRecord) => {
          enterMode("code");
          actions.setActiveProject(t.projectId);
          actions.setActiveTerminal(t.projectId, t.id);
          const maximized = latest.current.state.maximizedByProject[t.projectId];
          if (maximized && maximized !== t.id) actions.setMaximized(t.projectId, t.id);
          setTimeout(() => window.dispatchEvent(new CustomEvent("halvex:focus-terminal", { detail: t.id })), REFOCUS_DELAY_MS);
        },
        openThread: (th) => {
          enterMode("agents");
          actions.setActiveProject(th.projectId);
          threads.actions.selectAgent(th.agentId ?? null);
          threads.actions.selectThread(th.agentId ? `agent:${th.agentId}` : th.projectId, th.id);
        },
        openWorkflow: (a) => {
          enterMode("agents");
          actions.setActiveProject(a.projectId);
          threads.actions.selectAgent(a.id);
        },
        deliverPrompt: (p) => delivery.deliver(p.body),
        connectFolder: async () => {
          try {
            await connectFolder();
          } catch (e) {
            toast.show(`Couldn't connect the folder: ${e instanceof Error ? e.message : String(e)}`, "error");
          }
        },
        newWorkflow: (projectId) => {
          enterMode("agents");
          actions.setView("workspace");
          requestNewWorkflow(projectId);
        },
        openProjectSettings: () => latest.current.props.onOpenProjectSettings(),
        toggleDock: (projectId, show) => {
          if (show) {
            enterMode("code");
            actions.setView("workspace");
          }
          threads.actions.setPrefs(projectId, { dockOpen: show });
        },
        toggleRail: () => actions.toggleSidebar(),
        openInbox: () => latest.current.props.onOpenInbox(),
        openPrompts: () => latest.current.props.onOpenPrompts(),
        openSettings: () => actions.setView("settings"),
        openHome: () => actions.setView("dashboard"),
      },
    );
  }, [
    open,
    state.projects,
    state.terminals,
    state.settings.appMode,
    state.sidebarCollapsed,
    activeId,
    threads.state.threads,
    threads.state.agents,
    threads.state.prompts,
    threads.inbox.length,
    canInsertPrompt,
    dockOpen,
    delivery,
    actions,
    threads.actions,
    connectFolder,
    toast,
  ]);
}
