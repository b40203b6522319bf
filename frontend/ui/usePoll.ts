// One way to ask something again and again while a component is mounted: a first poll (at once
// or after a delay), then one every `ms`, and optionally only while the window is shown. The
// function is read at each poll, so it always sees the latest props without restarting the timer.
import { useEffect, useRef } from "react";

export interface PollOptions {
  /** Polls only while the page is visible, and once at once when it is shown again. */
  whileVisible?: boolean;
  /** Polls while hidden too, and once more as soon as the page is shown again. */
  whenShown?: boolean;
  /** The first poll after this many ms instead of at once. */
  firstAfter?: number;
  /** False stops the poll; true again starts it over. */
  enabled?: boolean;
  /** A new key starts the poll over, as a remount would. */
  key?: string | number | null;
}

/**
 * Calls `fn` every `ms` while mounted. `fn` gets a signal that is aborted once the poll it belongs
 * to stops (unmount, a new key, disabled), so a late answer can tell it is no longer wanted.
 */
export function usePoll(fn: (signal: AbortSignal) => unknown, ms: number, options: PollOptions = {}): void {
  const { whileVisible = false, whenShown = false, firstAfter = 0, enabled = true, key = null } = options;
  const latest = useRef(fn);
  latest.current = fn;

  useEffect(() => {
    if (!enabled) return;
    const stop = new AbortController();
    const shown = () => document.visibilityState === "visible";
    const poll = () => {
      if (whileVisible && !shown()) return;
      latest.current(stop.signal);
    };
    const onVisibility = () => {
      if (shown()) poll();
    };
    const first = firstAfter > 0 ? setTimeout(poll, firstAfter) : null;
    if (first === null) poll();
    const every = setInterval(poll, ms);
    const listening = whileVisible || whenShown;
    if (listening) document.addEventListener("visibilitychange", onVisibility);
    return () => {
      stop.abort();
      if (first !== null) clearTimeout(first);
      clearInterval(every);
      if (listening) document.removeEventListener("visibilitychange", onVisibility);
    };
  }, [enabled, ms, whileVisible, whenShown, firstAfter, key]);
}
