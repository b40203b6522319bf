// Native dialogs of the main window.
import { invoke } from "./ipc";

export interface OpenDialogOptions {
  directory?: boolean;
  title?: string;
  defaultPath?: string;
}

export type MessageKind = "info" | "warning" | "error";

export interface MessageOptions {
  title?: string;
  kind?: MessageKind;
  okLabel?: string;
  /** Without it the dialog is an alert with a single OK button. */
  cancelLabel?: string;
}

function defined(args: Record<string, unknown>): Record<string, unknown> {
  return Object.fromEntries(Object.entries(args).filter(([, v]) => v !== undefined));
}

/** The native file chooser (single selection). Resolves with the chosen path, or null when cancelled. */
export async function openDialog(options: OpenDialogOptions = {}): Promise<string | null> {
  const answer = await invoke<unknown>(
    "plugin:dialog|open",
    defined({ directory: Boolean(options.directory), title: options.title, defaultPath: options.defaultPath, multiple: false }),
  );
  return typeof answer === "string" ? answer : null;
}

/** A native message box. Resolves true when the user chose OK. */
export async function message(text: string, options: MessageOptions = {}): Promise<boolean> {
  const answer = await invoke<unknown>("plugin:dialog|message", defined({ message: text, ...options }));
  return answer === true;
}
