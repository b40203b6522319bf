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

function startsLikeUsage(partial: string): boolean {
  return partial
    .replace(PARSE_ESCAPES, "")
    .replace(/^[\r\n ]+/, "")
    .startsWith("Tokens:");
}

export interface FilterResult {
  /** Text to write to the widget now. */
  text: string;
  reports: UsageReport[];
  /** A partial line that may be a usage line is held back. */
  holding: boolean;
}

export class UsageFilter {
  private pending = "";

  push(chunk: string): FilterResult {
    this.pending += chunk;
    let text = "";
    const reports: UsageReport[] = [];
    let nl: number;
    while ((nl = this.pending.indexOf("\n")) >= 0) {
      const line = this.pending.slice(0, nl + 1);
      this.pending = this.pending.slice(nl + 1);
      const report = parseUsageLine(line);
      if (report) {
        reports.push(report);
        text += blankLine(line);
      } else {
        text += line;
      }
    }
    if (this.pending !== "" && !startsLikeUsage(this.pending)) {
      text += this.pending;
      this.pending = "";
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
