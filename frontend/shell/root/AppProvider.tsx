// The composition root of the application state: makes the store and its named actions once, and
// wires the effects that tie the state to the world (persistence, the model proxy, completion
// marks, the board and the sidecar's lanes) for as long as the tree is mounted.
import { useEffect, useState, type ReactNode } from "react";
import { wireBoardEffects } from "../../terminals/boardEffects";
import { createAppActions } from "../../state/appActions";
import { createAppStore } from "../../state/store";
import { AppStoreProvider, type AppStoreHandle } from "../../ui/app-store";
import { wireAppEffects } from "./app-effects";

export { useApp, type AppContextValue } from "../../ui/app-store";

export function AppProvider({ children }: { children: ReactNode }) {
  const [handle] = useState<AppStoreHandle>(() => {
    const store = createAppStore();
    return { store, actions: createAppActions(store.dispatch, store.getState) };
  });

  useEffect(() => {
    const undoApp = wireAppEffects(handle.store);
    const undoBoard = wireBoardEffects(handle.store);
    return () => {
      undoBoard();
      undoApp();
    };
  }, [handle]);

  return <AppStoreProvider value={handle}>{children}</AppStoreProvider>;
}
