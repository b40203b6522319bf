// Opt-in usage-metrics upload: while the user allows it, the daily usage figures the sidecar keeps
// (the last 60 days) go to the maker's cloud API, shortly after start, every 15 minutes and when
// the window is shown again. The switch is read from storage at every attempt, so turning it on or
// off takes effect at the next tick. Nothing is shown to the user; failures wait for the next tick.
import { loadAppState } from "../state/persistence";
import { cloudAuthHeaders, postToCloud } from "./cloud";
import { fetchDailyUsageAnswer } from "./usage";

export const USAGE_INGEST_PATH = "/api/usage/ingest";
export const USAGE_FIRST_MS = 20_000;
export const USAGE_INTERVAL_MS = 900_000;
export const USAGE_WINDOW_DAYS = 60;

let inFlight = false;

function metricsSwitchOn(): boolean {
  try {
    return loadAppState().settings.usageMetricsEnabled === true;
  } catch {
    return false;
  }
}

/** One upload attempt; never fails, and never runs beside another. */
export async function uploadUsageMetrics(): Promise<void> {
  if (inFlight || !metricsSwitchOn()) return;
  // Marked before the credential is read, so a second tick cannot slip in while it is.
  inFlight = true;
  try {
    const headers = await cloudAuthHeaders();
    if (!headers) return;
    const days = await fetchDailyUsageAnswer(USAGE_WINDOW_DAYS);
    await postToCloud(USAGE_INGEST_PATH, headers, { appType: "desktop", windowDays: USAGE_WINDOW_DAYS, days });
  } catch {
    // The next tick tries again.
  } finally {
    inFlight = false;
  }
}

/** Starts the pump; the returned operation removes its timer, interval and visibility listener. */
export function startUsageMetricsPump(): () => void {
  const run = () => void uploadUsageMetrics();
  const onVisibility = () => {
    if (document.visibilityState === "visible") run();
  };
  const first = setTimeout(run, USAGE_FIRST_MS);
  const every = setInterval(run, USAGE_INTERVAL_MS);
  document.addEventListener("visibilitychange", onVisibility);
  return () => {
    clearTimeout(first);
    clearInterval(every);
    document.removeEventListener("visibilitychange", onVisibility);
  };
}
