// Renders the main window's tree over a fake bridge whose commands answer like a fresh machine:
// no update service yet, no voice application, a window that is not maximised.
import { act, render } from "@testing-library/react";
import type { ReactNode } from "react";
import { installFakeBridge, type FakeBridge, type FakeHandler } from "../platform/fake-bridge";
import { AppProviders } from "../shell/App";
import { AppShell } from "../shell/chrome/AppShell";
import { ErrorBoundary } from "../shell/root/ErrorBoundary";
import { useApp, type AppContextValue } from "../ui/app-store";

export const defaultAnswers: Record<string, FakeHandler> = {
  get_app_version: () => "0.9.6",
  check_for_updates: () => {
    throw "check_for_updates is not available yet.";
  },
  voice_status: () => ({ installed: false, path: null, running: false, pid: null, uptimeSecs: null, version: null }),
  voice_check_update: () => ({ available: false, currentVersion: null, latestVersion: null, notes: null }),
  "plugin:window|is_maximized": () => false,
  "plugin:window|minimize": () => null,
  "plugin:window|toggle_maximize": () => null,
  "plugin:window|close": () => null,
  "plugin:window|destroy": () => null,
  "plugin:window|start_resize_dragging": () => null,
  "plugin:window|start_dragging": () => null,
  "plugin:secrets|get": () => null,
  "plugin:secrets|set": () => null,
  "plugin:secrets|delete": () => null,
};

let captured: AppContextValue | null = null;
function Probe() {
  captured = useApp();
  return null;
}

/** Lets pending promise callbacks and effects run. */
export async function settle(rounds = 5): Promise<void> {
  await act(async () => {
    for (let i = 0; i < rounds; i++) await Promise.resolve();
  });
}

export interface AppHarness {
  fake: FakeBridge;
  /** The store as the tree sees it now. */
  app(): AppContextValue;
  unmount(): void;
}

/** Renders the providers with `children` (the shell by default) and a probe of the store. */
export async function renderApp(answers: Record<string, FakeHandler> = {}, children: ReactNode = <AppShell />): Promise<AppHarness> {
  const fake = installFakeBridge({ ...defaultAnswers, ...answers });
  captured = null;
  const view = render(
    <ErrorBoundary>
      <AppProviders>
        {children}
        <Probe />
      </AppProviders>
    </ErrorBoundary>,
  );
  await settle();
  return {
    fake,
    app() {
      if (!captured) throw new Error("The store probe has not rendered.");
      return captured;
    },
    unmount() {
      view.unmount();
      fake.uninstall();
    },
  };
}
