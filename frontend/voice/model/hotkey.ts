// Global hotkeys as accelerator texts: modifiers and one key joined by "+", the form the native
// global-shortcut layer reads.

/** The key event fields the recorder reads. */
export interface KeyChord {
  key: string;
  /** The physical key ("KeyA", "Digit1"); empty when the browser does not know it. */
  code?: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

const LONE_KEYS = new Set(["Control", "Shift", "Alt", "Meta", "OS", "Dead"]);

// Physical keys whose code is already the name the native layer reads.
const NAMED_CODES = new Set([
  "Space",
  "Enter",
  "Escape",
  "Tab",
  "Backspace",
  "Delete",
  "Insert",
  "Home",
  "End",
  "PageUp",
  "PageDown",
  "Minus",
  "Equal",
  "BracketLeft",
  "BracketRight",
  "Backslash",
  "Semicolon",
  "Quote",
  "Backquote",
  "Comma",
  "Period",
  "Slash",
]);

// The key part from the physical key, so that Shift+1 is "1" and never the "!" it types.
function keyFromCode(code: string): string | null {
  let m = /^Key([A-Z])$/.exec(code);
  if (m) return m[1];
  m = /^Digit([0-9])$/.exec(code);
  if (m) return m[1];
  if (/^F([1-9]|1[0-9]|2[0-4])$/.test(code)) return code;
  if (code.startsWith("Arrow")) return code.slice("Arrow".length);
  return NAMED_CODES.has(code) ? code : null;
}

// Without a physical key code: the key's own name.
function keyFromName(key: string): string {
  if (key === " ") return "Space";
  if (key.startsWith("Arrow")) return key.slice("Arrow".length);
  if ([...key].length === 1) return key.toUpperCase();
  return key.charAt(0).toUpperCase() + key.slice(1);
}

/** The accelerator of a key press, or null for a lone modifier or a dead key. */
export function acceleratorFromKeyEvent(e: KeyChord): string | null {
  if (LONE_KEYS.has(e.key)) return null;
  const parts: string[] = [];
  if (e.ctrlKey || e.metaKey) parts.push("CommandOrControl");
  if (e.altKey) parts.push("Alt");
  if (e.shiftKey) parts.push("Shift");
  parts.push((e.code ? keyFromCode(e.code) : null) ?? keyFromName(e.key));
  return parts.join("+");
}

const MODIFIERS = new Set([
  "commandorcontrol",
  "cmdorctrl",
  "control",
  "ctrl",
  "alt",
  "option",
  "shift",
  "super",
  "meta",
  "command",
  "cmd",
]);

export const BARE_KEY_TEXT = "Add Ctrl, Alt or Shift: a key on its own would be taken from every program. Only F1–F24 may stand alone.";

/**
 * Why an accelerator can't be a desktop-wide hotkey, or null when it can: a key grabbed without
 * a modifier never reaches any program again, so only F1–F24 may stand alone.
 */
export function hotkeyProblem(accelerator: string): string | null {
  const parts = accelerator.split("+").map((p) => p.trim());
  const key = parts[parts.length - 1] ?? "";
  if (parts.slice(0, -1).some((p) => MODIFIERS.has(p.toLowerCase()))) return null;
  return /^F([1-9]|1[0-9]|2[0-4])$/i.test(key) ? null : BARE_KEY_TEXT;
}

const DISPLAY_NAMES: Record<string, string> = {
  CommandOrControl: "Ctrl",
  CmdOrCtrl: "Ctrl",
  Control: "Ctrl",
  Alt: "Alt",
  Option: "Alt",
  Shift: "Shift",
  Super: "Win",
  Meta: "Win",
};

/** One key cap per part of an accelerator, in the names people know. */
export function hotkeyDisplayNames(accelerator: string): string[] {
  if (accelerator.trim() === "") return [];
  return accelerator.split("+").map((part) => DISPLAY_NAMES[part] ?? part);
}
