// Effects of the application state outside the board: the stored document, the model proxy's
// upstream, and the completion marks a returning user has now seen.
import { defaultMachine } from "../../workflows/model/machines";
import { syncProxyUpstream } from "../../workflows/commands/modelProxy";
import { appIsVisible } from "../../state/completionMarks";
import { persistedValues, saveAppState } from "../../state/persistence";
import { watchStore, type AppStore } from "../../state/store";
import type { AppState } from "../../state/types";

const proxyEndpoint = (s: AppState) => defaultMachine(s.settings)?.endpoint ?? "";

export function wireAppEffects(store: AppStore): () => void {
  const undo = [
    watchStore(store, persistedValues, saveAppState),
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
