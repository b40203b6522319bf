// A finished run of the project's check command, as the native check runner answers it, and how
// its duration reads.

export interface CommandRun {
  ok: boolean;
  /** The shell's exit code; null when it was ended by a signal or the time limit. */
  code: number | null;
  timedOut: boolean;
  durationMs: number;
  /** The combined output, cut to its tail when long. */
  output: string;
}

/** The limit a check started from the project's views gets, in seconds. */
export const CHECK_TIMEOUT_SECS = 900;

/** "840 ms", "12.3 s", or "2m 5s". Seconds are rounded before minutes split off, so never "1m 60s". */
export function formatCheckDuration(ms: number): string {
  const safe = Number.isFinite(ms) ? Math.max(0, ms) : 0;
  if (safe < 1000) return `${Math.round(safe)} ms`;
  if (safe < 60_000) return `${(safe / 1000).toFixed(1)} s`;
  const total = Math.round(safe / 1000);
  return `${Math.floor(total / 60)}m ${total % 60}s`;
}
