// Puts the Inbox into the shell; it loads on first use, or when the page is idle.
import { lazyView } from "../../ui/lazy-view";
import { registerShellView, type InboxThreadTarget } from "../../ui/slots";

export function registerInboxView(): void {
  registerShellView(
    "InboxView",
    lazyView<{ onOpenThread(target: InboxThreadTarget): void }>(() => import("./InboxView").then((m) => m.InboxView)),
  );
}
