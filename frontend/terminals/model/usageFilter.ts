// Lifts the token usage lines that some CLIs print ("Tokens: 12k sent, 1,204 received. Cost: …")
// out of a pane's output: the line is reported and its place on screen left blank.

export interface UsageReport {
  sent: string;
  received: string;
  extra?: string;
  raw: string;
}

const USAGE_LINE = /^Tokens:\s+([\d.,]+\s*[kKmM]?)\s+sent,\s+([\d.,]+\s*[kKmM]?)\s+received\.?\s*(.*)$/;

// Escape sequences kept intact when a line is blanked: OSC (to BEL or ESC \), CSI, and two-byte ones.
const ESCAPES = /\x1b\][\s\S]*?(?:\x07|\x1b\\)|\x1b\[[0-?]*[ -/]*[@-~]|\x1b[\s\S]?/g;
// What parsing removes: OSC sequences, and other ESC sequences with at most one run of numeric parameters.
const PARSE_ESCAPES = /\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)|\x1b\[?[\d;]*[A-Za-z]/g;

export function parseUsageLine(line: string): UsageReport | null {
  const raw = line
    .replace(PARSE_ESCAPES, "")
    .replace(/[\r\n]+$/, "")
    .trim();
  if (raw === "") return null;
  const m = USAGE_LINE.exec(raw);
  if (!m) return null;
  const report: UsageReport = { sent: m[1].replace(/\s+/g, ""), received: m[2].replace(/\s+/g, ""), raw };
  if (m[3] !== "") report.extra = m[3];
  return report;
}

/** Every character outside escape sequences, other than CR and LF, becomes a blank. */
export function blankLine(line: string): string {
  let out = "";
  let last = 0;
  for (const m of line.matchAll(ESCAPES)) {
    out += line.slice(last, m.index).replace(/[^\r\n]/g, " ") + m[0];
    last = m.index! + m[0].length;
  }
  return out + line.slice(last).replace(/[^\r\n]/g, " ");
}

// The start of an escape sequence whose end has not arrived yet.
const UNFINISHED_ESCAPE = /^\x1b(?:\[[\d;?]*|\][^\x07\x1b]*)?$/;

/** A partial line is held while it is, or may still become, a usage line: output arrives cut anywhere. */
function startsLikeUsage(partial: string): boolean {
  const text = partial.replace(PARSE_ESCAPES, "").replace(/^\s+/, "");
  return text.startsWith("Tokens:") || (text !== "" && ("Tokens:".startsWith(text) || UNFINISHED_ESCAPE.test(text)));
}

export interface FilterResult {
  /** Text to write to the widget now. */
  text: string;
  reports: UsageReport[];
  /** A partial line that may be a usage line is held back. */
  holding: boolean;
}

/**
 * Whether a whole line could be a usage line. Lines without escape sequences (nearly all of a
 * flood) are told apart by their first non-blank characters alone; a line with escapes is parsed
 * in full, since an escape may sit anywhere, even inside the word.
 */
function mayBeUsageLine(text: string, start: number, end: number, hasEscape: boolean): boolean {
  if (hasEscape) return true;
  let i = start;
  while (i < end && /\s/.test(text[i])) i += 1;
  return text.startsWith("Tokens:", i);
}

const ESC = 0x1b;
const LF = 0x0a;
const USAGE_WORD = Array.from("Tokens:", (c) => c.charCodeAt(0));

function isAsciiBlank(byte: number): boolean {
  return byte === 0x20 || (byte >= 0x09 && byte <= 0x0d);
}

// Whether the usage word starts at `at`, or a prefix of it ends the bytes (it may go on in the next
// piece).
function usageWordAt(bytes: Uint8Array, at: number): boolean {
  for (let k = 0; k < USAGE_WORD.length; k++) {
    if (at + k >= bytes.length) return true;
    if (bytes[at + k] !== USAGE_WORD[k]) return false;
  }
  return true;
}

export class UsageFilter {
  private pending = "";

  /**
   * Whether output given as UTF-8 bytes would pass `push` unchanged and leave nothing held, told
   * without decoding it: nothing is held now, the bytes hold no escape sequence and no "Tokens:",
   * and their last partial line cannot become a usage line. Nearly all of a flood passes here.
   * False only means the text has to go through `push`.
   */
  passesUnchanged(bytes: Uint8Array): boolean {
    if (this.pending !== "" || bytes.indexOf(ESC) >= 0) return false;
    for (let at = bytes.indexOf(USAGE_WORD[0]); at >= 0; at = bytes.indexOf(USAGE_WORD[0], at + 1)) {
      if (usageWordAt(bytes, at)) return false;
    }
    // The partial last line: blank (or empty) is never held; a non-ASCII start may be a blank of
    // another script, which only the text path tells.
    let i = bytes.lastIndexOf(LF) + 1;
    while (i < bytes.length && isAsciiBlank(bytes[i])) i += 1;
    return i === bytes.length || bytes[i] < 0x80;
  }

  push(chunk: string): FilterResult {
    const all = this.pending + chunk;
    const reports: UsageReport[] = [];
    // Text is copied out in runs between usage lines, never line by line: a flood of plain output
    // passes through as one slice.
    let text = "";
    let copiedTo = 0;
    let start = 0;
    let nextEscape = all.indexOf("\x1b");
    let nl: number;
    while ((nl = all.indexOf("\n", start)) >= 0) {
      const end = nl + 1;
      if (nextEscape >= 0 && nextEscape < start) nextEscape = all.indexOf("\x1b", start);
      if (mayBeUsageLine(all, start, end, nextEscape >= 0 && nextEscape < end)) {
        const line = all.slice(start, end);
        const report = parseUsageLine(line);
        if (report) {
          reports.push(report);
          text += all.slice(copiedTo, start) + blankLine(line);
          copiedTo = end;
        }
      }
      start = end;
    }
    text += all.slice(copiedTo, start);
    const rest = all.slice(start);
    if (rest !== "" && !startsLikeUsage(rest)) {
      text += rest;
      this.pending = "";
    } else {
      this.pending = rest;
    }
    return { text, reports, holding: this.pending !== "" };
  }

  /** Gives up on a held partial line: it is written as it is. */
  flush(): string {
    const held = this.pending;
    this.pending = "";
    return held;
  }
}
