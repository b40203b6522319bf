// Watches the first seconds of output after a typed launch for two outcomes the pane acts on: the
// shell saying the CLI is not installed, and `claude` refusing the conversation id it was given.
import { isSessionMiss } from "./claudeCli";

export const LAUNCH_WATCH_MS = 7_000;
const BUFFER_CHARS = 4_096;

export type LaunchOutcome = "session-miss" | "missing-cli";

// CSI sequences; OSC sequences ended by BEL or ESC \ (or not ended yet).
const CSI = /\x1b\[[0-?]*[ -/]*[@-~]/g;
const OSC = /\x1b\][\s\S]*?(?:\x07|\x1b\\|$)/g;

/** The text as matched: without CSI and OSC sequences, lower-cased, without any white space. */
export function normaliseForMatch(text: string): string {
  return text.replace(OSC, "").replace(CSI, "").toLowerCase().replace(/\s+/g, "");
}

export class LaunchWatch {
  private buffer = "";
  private deadline = 0;

  /** Starts watching a launch typed at `now`. */
  reset(now: number): void {
    this.buffer = "";
    this.deadline = now + LAUNCH_WATCH_MS;
  }

  stop(): void {
    this.buffer = "";
    this.deadline = 0;
  }

  get active(): boolean {
    return this.deadline > 0;
  }

  /** Feeds one output chunk; reports an outcome once, after which the watch stops. */
  feed(chunk: string, now: number): LaunchOutcome | null {
    if (!this.active) return null;
    if (now > this.deadline) {
      this.stop();
      return null;
    }
    this.buffer = (this.buffer + chunk).slice(-BUFFER_CHARS);
    const text = normaliseForMatch(this.buffer);
    if (isSessionMiss(text)) {
      this.stop();
      return "session-miss";
    }
    if (text.includes("isnotrecognized") || text.includes("commandnotfound")) {
      this.stop();
      return "missing-cli";
    }
    return null;
  }
}

/** The wait before retrying a missing CLI after the given attempt; null when no retry follows. */
export function missingCliRetryDelay(attempt: number): number | null {
  if (attempt === 1) return 2_500;
  if (attempt === 2) return 8_000;
  return null;
}

/** The note a pane writes when a catalogue CLI it was asked to start is not installed. */
export function missingCliNotice(row: { name: string; command?: string; install?: string }): string {
  const tail = row.install ? ` Install it with:  ${row.install}` : " Install it, then relaunch this pane.";
  return `\r\n\x1b[33mHalvex:\x1b[0m ${row.name} (\`${row.command ?? ""}\`) isn't installed on this machine.${tail}\r\n`;
}
