// When a pane's own command line (the agent it was opened with) has been typed into its shell.
// Panes type that line through the launch queue, a second apart, so a new pane can show its shell
// prompt well before its command is typed. Text another view types into the pane in that gap lands
// in the shell first and the command line is appended to it: both run as one garbled line. A view
// that types into panes it has just opened waits here first.

const typed = new Set<string>();
const waiters = new Map<string, Set<() => void>>();

/** The pane of that terminal has typed its command line (and the session took the write). */
export function noteLaunchTyped(terminalId: string): void {
  typed.add(terminalId);
  const waiting = waiters.get(terminalId);
  waiters.delete(terminalId);
  for (const wake of waiting ?? []) wake();
}

/** The pane went away: a pane shown again for the same terminal notes its own launch. */
export function forgetLaunch(terminalId: string): void {
  typed.delete(terminalId);
}

/**
 * Resolves true once the pane of that terminal has typed its command line (at once when it
 * already has), or false after `timeoutMs` (a pane without a command line, or one not on screen).
 */
export function launchTyped(terminalId: string, timeoutMs: number): Promise<boolean> {
  if (typed.has(terminalId)) return Promise.resolve(true);
  return new Promise((resolve) => {
    let waiting = waiters.get(terminalId);
    if (!waiting) {
      waiting = new Set();
      waiters.set(terminalId, waiting);
    }
    const wake = () => {
      clearTimeout(timer);
      resolve(true);
    };
    const timer = setTimeout(() => {
      const set = waiters.get(terminalId);
      set?.delete(wake);
      if (set?.size === 0) waiters.delete(terminalId);
      resolve(false);
    }, timeoutMs);
    waiting.add(wake);
  });
}
