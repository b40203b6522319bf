// Render time of the dock's changes tab: a 5,000-file change list after the answer arrives, and a
// 400 KB diff. Runs in jsdom, so the figures are an upper bound of the work React does per render.
import { act, cleanup, render, screen } from "@testing-library/react";
import { bench, describe } from "vitest";
import { installFakeBridge } from "../platform/fake-bridge";
import { DiffView } from "../projects/dock/DiffView";
import { DockChanges } from "../projects/dock/DockChanges";
import { createAppActions } from "../state/appActions";
import { createAppStore } from "../state/store";
import { appState } from "../state/test/fixtures";
import type { Project } from "../state/types";
import { AppStoreProvider } from "../ui/app-store";
import { ToastProvider } from "../ui/toasts";

const changes = Array.from({ length: 5_000 }, (_, i) => ({
  path: `src/m${i % 50}/file${i}.ts`,
  index: i % 3 ? " " : "M",
  worktree: "M",
  from: null,
}));
const diff = ["diff --git a/x b/x", "--- a/x", "+++ b/x", "@@ -1,6000 +1,6000 @@"]
  .concat(Array.from({ length: 6_000 }, (_, i) => `${"+- "[i % 3]}const value${i} = computeSomething(${i}, "a fairly long argument");`))
  .join("\n");

describe("changes tab", () => {
  bench(
    "5,000 changed files, answer to list on screen",
    async () => {
      const bridge = installFakeBridge({ git_changes: () => ({ isRepo: true, branch: "main", hasCommits: true, changes }) });
      // The tab reads the settings (whether a commit message can be drafted) from the store.
      const store = createAppStore(appState());
      render(
        <AppStoreProvider value={{ store, actions: createAppActions(store.dispatch, store.getState) }}>
          <ToastProvider>
            <DockChanges project={{ id: "p", name: "p", path: "/repo" } as Project} active={false} />
          </ToastProvider>
        </AppStoreProvider>,
      );
      await screen.findByText(/Commit \d+ staged/);
      cleanup();
      bridge.uninstall();
    },
    { iterations: 5 },
  );

  bench(
    `${Math.round(diff.length / 1024)} KB diff`,
    () => {
      act(() => {
        render(<DiffView diff={diff} />);
      });
      cleanup();
    },
    { iterations: 10 },
  );
});
