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

/** "840 ms", "12.3 s", or "2m 5s". */
export function formatCheckDuration(ms: number): string {
  if (ms < 1000) return `${Math.max(0, Math.round(ms))} ms`;
  if (ms < 60_000) return `${(ms / 1000).toFixed(1)} s`;
  const minutes = Math.floor(ms / 60_000);
  return `${minutes}m ${Math.round((ms - minutes * 60_000) / 1000)}s`;
}
