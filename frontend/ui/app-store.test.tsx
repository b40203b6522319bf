import { act, render } from "@testing-library/react";
import { createAppActions } from "../state/appActions";
import { createAppStore } from "../state/store";
import { appState, project } from "../state/test/fixtures";
import { AppStoreProvider, useAppSelector } from "./app-store";

describe("useAppSelector", () => {
  it("renders again only when the selected value changes", () => {
    const store = createAppStore(appState({ projects: [project("a")], sidebarCollapsed: false }));
    const handle = { store, actions: createAppActions(store.dispatch, store.getState) };
    const seen: boolean[] = [];
    function Collapsed() {
      const collapsed = useAppSelector((s) => s.sidebarCollapsed);
      seen.push(collapsed);
      return null;
    }
    render(
      <AppStoreProvider value={handle}>
        <Collapsed />
      </AppStoreProvider>,
    );
    act(() => handle.actions.renameProject("a", "Renamed"));
    expect(store.getState().projects[0].name).toBe("Renamed");
    act(() => handle.actions.toggleSidebar());
    expect(seen).toEqual([false, true]);
  });
});
