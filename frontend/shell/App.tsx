import { useEffect, type ReactNode } from "react";
import "../terminals/register";
import "../workflows/register";
import "../snip/register";
import "./register-views";
import { LoopsProvider } from "../workflows/loops";
import { ThreadsProvider } from "../workflows/threads";
import { AppShell } from "./chrome/AppShell";
import { preloadLazyViews } from "../ui/lazy-view";
import { shellView } from "../ui/slots";
import { ErrorBoundary } from "./root/ErrorBoundary";
import { NotificationsProvider } from "../ui/notifications";
import { ToastProvider } from "../ui/toasts";
import { StorageAlerts } from "../ui/storage-alerts";
import { UpdateNotice, UpdateProvider } from "../ui/updates";
import { useSecretSettings } from "./settings/secret-sync";
import { AppProvider } from "./root/AppProvider";
import { useAppActions, useAppSelector } from "../ui/app-store";

/** Keeps the credentials among the settings in the desktop's secret store. */
function CredentialsInSecretStore() {
  const settings = useAppSelector((s) => s.settings);
  const { updateSettings } = useAppActions();
  useSecretSettings(settings, updateSettings);
  return null;
}

/** The app-wide services, outside in: each may use those outside it, never those inside. */
export function AppProviders({ children }: { children: ReactNode }) {
  return (
    <AppProvider>
      <CredentialsInSecretStore />
      <ToastProvider>
        <StorageAlerts />
        <UpdateProvider>
          <NotificationsProvider>
            <UpdateNotice />
            <ThreadsProvider>
              <LoopsProvider>{children}</LoopsProvider>
            </ThreadsProvider>
          </NotificationsProvider>
        </UpdateProvider>
      </ToastProvider>
    </AppProvider>
  );
}

const PRELOAD_AFTER_MS = 1000;

function WhatsNew() {
  const WhatsNewDialog = shellView("WhatsNewDialog");
  return WhatsNewDialog ? <WhatsNewDialog /> : null;
}

export default function App() {
  // The views one click away load while the page is idle, once the shell has painted: earlier,
  // their code would compete with the first paint.
  useEffect(() => {
    const timer = window.setTimeout(preloadLazyViews, PRELOAD_AFTER_MS);
    return () => window.clearTimeout(timer);
  }, []);
  return (
    <ErrorBoundary>
      <AppProviders>
        <AppShell />
        <WhatsNew />
      </AppProviders>
    </ErrorBoundary>
  );
}
