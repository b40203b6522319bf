// A cell's automatic title: the window title its program sets, or the gist of the last prompt
// the user typed into it.

export interface CellTitle {
  title: string;
  lastOsc?: string;
  lastPrompt?: string;
  fromPrompt: boolean;
}

export const EMPTY_TITLE: CellTitle = { title: "", fromPrompt: false };

const SCREENSHOT = /^["']?(?:\/|[A-Za-z]:[\\/]).*\.(?:png|jpe?g|gif|webp|bmp)["']?$/i;
const COURTESY =
  /^(?:(?:hey|hi)[,!]?|please|(?:can|could|would) you(?: please)?|i (?:need|want)(?: you)? to|help me(?: to)?|let['’]?s)\s+/i;

export function titleFromPrompt(text: string): string {
  let t = text
    .replace(/[\x00-\x1f\x7f]/g, " ")
    .replace(/\s+/g, " ")
    .replace(/^[\s>*#-]+/, "")
    .trim();
  if (t === "") return "";
  if (SCREENSHOT.test(t)) return "Review screenshot";
  for (let m = COURTESY.exec(t); m; m = COURTESY.exec(t)) t = t.slice(m[0].length);
  const end = /[.!?](?=\s|$)/.exec(t);
  if (end && end.index >= 18 && end.index < 88) t = t.slice(0, end.index + 1);
  if (t.length > 88) {
    const blank = t.slice(0, 89).lastIndexOf(" ");
    t = `${t.slice(0, blank >= 48 ? blank : 88).trim()}…`;
  }
  t = t.replace(/[,:;.!?\s]+$/, "");
  return t.charAt(0).toUpperCase() + t.slice(1);
}

/** A cell running Codex: its tag says so, or its command runs `codex`. */
export function isCodexCell(tag: string | undefined, command: string | undefined): boolean {
  if ((tag ?? "").trim().toUpperCase() === "CODEX") return true;
  return /(?:^|[/\\\s])codex(?:\.exe)?(?=\s|$)/i.test(command ?? "");
}

/** The title after the program set its window title ("osc") or the user submitted a prompt. */
export function nextCellTitle(prev: CellTitle, kind: "osc" | "prompt", raw: string, codex: boolean): CellTitle {
  const text = kind === "prompt" ? titleFromPrompt(raw) : raw;
  if (text === "") return prev;
  if (kind === "osc") {
    if (prev.fromPrompt && text === prev.lastOsc) return prev;
    if (codex && prev.lastPrompt !== undefined) return text === prev.lastOsc ? prev : { ...prev, lastOsc: text };
  }
  const last = kind === "osc" ? { lastOsc: text } : { lastPrompt: text };
  if (text === prev.title) return { ...prev, ...last };
  return { ...prev, ...last, title: text, fromPrompt: kind === "prompt" };
}
