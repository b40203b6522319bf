// Puts the Inbox into the shell.
import { registerShellView } from "../../ui/slots";
import { InboxView } from "./InboxView";

export function registerInboxView(): void {
  registerShellView("InboxView", InboxView);
}
