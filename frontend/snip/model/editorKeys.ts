// The snip editor's keys, which reach it before anything else on the page: Esc and Ctrl+V close
// it (Ctrl+V is the key that opened it), Ctrl+Z undoes the last stroke, Ctrl+Enter copies the image.

export type EditorKeyAction = "cancel" | "undo" | "finish";

export function editorKeyAction(e: { key: string; ctrlKey: boolean; metaKey: boolean }): EditorKeyAction | null {
  const ctrl = e.ctrlKey || e.metaKey;
  const key = e.key.toLowerCase();
  if (e.key === "Escape") return "cancel";
  if (ctrl && key === "z") return "undo";
  if (ctrl && key === "v") return "cancel";
  if (ctrl && e.key === "Enter") return "finish";
  return null;
}
