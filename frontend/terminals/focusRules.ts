// When a pane may take the keyboard on its own. A pane that finishes starting, or becomes the
// active one, takes focus so the user can type into it at once; but a session can finish starting
// seconds after its project opened, and by then the user may be typing a commit message or a
// prompt elsewhere: taking focus then sends the rest of their words to a shell.

/** Whether the keyboard is in a text field outside the terminals. */
export function typingElsewhere(): boolean {
  const el = document.activeElement;
  if (!(el instanceof HTMLElement) || el.closest(".xterm")) return false;
  return el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement || el.isContentEditable;
}
