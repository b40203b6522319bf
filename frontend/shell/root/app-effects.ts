// Effects of the application state outside the board: the stored document, the model proxy's
// upstream, and the completion marks a returning user has now seen.
import { defaultMachine } from "../../workflows/model/machines";
import { syncProxyUpstream } from "../../workflows/commands/modelProxy";
import { appIsVisible } from "../../state/completionMarks";
import { saveAppState } from "../../state/persistence";
import { watchStore, type AppStore } from "../../state/store";
import type { AppState } from "../../state/types";

/** The fields that are stored: busy and status changes never rewrite storage. */
const persistedFields = (s: AppState) =>
  [
    s.projects,
    s.activeProjectId,
    s.settings,
    s.sidebarCollapsed,
    s.templates,
    s.crewTemplates,
    s.seededPresetIds,
    s.recentSetups,
    s.folderHistory,
    s.projectBoards,
    s.terminalSetup,
    s.crewSetup,
  ] as const;

const proxyEndpoint = (s: AppState) => defaultMachine(s.settings)?.endpoint ?? "";

export function wireAppEffects(store: AppStore): () => void {
  const undo = [
    watchStore(store, persistedFields, saveAppState),
    watchStore(
      store,
      (s) => [proxyEndpoint(s)] as const,
      (s) => syncProxyUpstream(proxyEndpoint(s)),
    ),
  ];
  const markSeen = () => {
    if (appIsVisible()) store.dispatch({ type: "MARK_VISIBLE_TERMINAL_COMPLETIONS_READ" });
  };
  window.addEventListener("focus", markSeen);
  document.addEventListener("visibilitychange", markSeen);
  return () => {
    for (const u of undo) u();
    window.removeEventListener("focus", markSeen);
    document.removeEventListener("visibilitychange", markSeen);
  };
}
