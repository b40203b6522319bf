// Text a view hands to a terminal pane (a saved prompt) goes through that pane's own widget
// paste, the same road as Ctrl+V: the widget turns line feeds into the terminal's Enter-free form
// and adds bracketed-paste markers only when the running program asked for them. Panes register
// here while they are on screen.
import { pasteSafeText } from "../terminals/model/inputFilter";

/** Pastes text into one pane; resolves once the session took it, rejects with the write's error. */
export type PasteTarget = (text: string) => Promise<void>;

const targets = new Map<string, PasteTarget>();

/** Makes a pane reachable by its terminal id; the returned function takes it away again. */
export function registerPasteTarget(terminalId: string, paste: PasteTarget): () => void {
  targets.set(terminalId, paste);
  return () => {
    if (targets.get(terminalId) === paste) targets.delete(terminalId);
  };
}

/** Pastes into the pane of that terminal, or rejects when it is not on screen. */
export async function pasteIntoTerminal(terminalId: string, text: string): Promise<void> {
  const paste = targets.get(terminalId);
  if (!paste) throw new Error("That terminal is not on screen.");
  await paste(text);
}

/**
 * A prompt as a terminal may receive it: line ends unified, trailing line feeds removed (so
 * nothing runs by itself), and control characters other than tab and line feed dropped, so the
 * text cannot end a bracketed paste early or drive the terminal.
 */
export function toTerminalInput(text: string): string {
  return pasteSafeText(text.replace(/\r\n?/g, "\n")).replace(/\r/g, "").replace(/\n+$/, "");
}
