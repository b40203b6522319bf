// Which catalogue CLIs are installed, cached in local storage and refreshed by `cli_probe` when
// a picker subscribes and whenever the window regains the focus (the user may just have installed
// one).
import { useEffect, useReducer } from "react";
import { readStorage, writeStorage } from "../platform/local-storage";
import { agentCliCatalog, cliById } from "./model/catalog";
import { probeClis } from "./commands";

export const CLI_AVAILABILITY_KEY = "halvex.desktop.cliAvailability.v1";
const REFRESH_THROTTLE_MS = 10_000;

type Availability = Record<string, boolean>;

export const cliProbeCommands: string[] = agentCliCatalog.filter((c) => c.command && !c.custom && !c.localModel).map((c) => c.command!);

let cache: Availability | null | undefined; // undefined: not read yet; null: nothing known
let inFlight: Promise<void> | null = null;
let lastStart = -Infinity;
let focusListenerInstalled = false;
const subscribers = new Set<() => void>();

function readCache(): Availability | null {
  if (cache !== undefined) return cache;
  cache = null;
  try {
    const raw = readStorage(CLI_AVAILABILITY_KEY);
    const parsed: unknown = raw ? JSON.parse(raw) : null;
    if (parsed && typeof parsed === "object" && !Array.isArray(parsed)) {
      const out: Availability = {};
      for (const [k, v] of Object.entries(parsed as Record<string, unknown>)) if (typeof v === "boolean") out[k] = v;
      cache = out;
    }
  } catch {
    // Unreadable: nothing is known yet.
  }
  return cache;
}

function differs(a: Availability | null, b: Availability): boolean {
  if (!a) return true;
  const ka = Object.keys(a);
  if (ka.length !== Object.keys(b).length) return true;
  return ka.some((k) => a[k] !== b[k]);
}

export function refreshCliAvailability(force = false): Promise<void> {
  if (inFlight) return inFlight;
  const now = Date.now();
  if (!force && now - lastStart < REFRESH_THROTTLE_MS) return Promise.resolve();
  lastStart = now;
  inFlight = probeClis(cliProbeCommands, false)
    .then((results) => {
      const next: Availability = {};
      for (const r of Array.isArray(results) ? results : []) if (r && typeof r.id === "string") next[r.id] = r.found === true;
      if (!differs(readCache(), next)) return;
      cache = next;
      writeStorage(CLI_AVAILABILITY_KEY, JSON.stringify(next));
      for (const fn of [...subscribers]) fn();
    })
    .catch(() => {
      // A failed probe changes nothing; the next focus tries again.
    })
    .finally(() => {
      inFlight = null;
    });
  return inFlight;
}

function onFocus(): void {
  void refreshCliAvailability();
}

export function subscribeCliAvailability(fn: () => void): () => void {
  if (!focusListenerInstalled) {
    focusListenerInstalled = true;
    window.addEventListener("focus", onFocus);
  }
  subscribers.add(fn);
  void refreshCliAvailability();
  return () => {
    subscribers.delete(fn);
  };
}

export function isCliMissing(id: string): boolean {
  const row = agentCliCatalog.find((c) => c.id === id);
  if (!row || row.localModel || !row.command) return false;
  const known = readCache();
  if (!known) return false;
  return known[row.command] === false;
}

export function preferredCli(id: string): string {
  if (!isCliMissing(id)) return id;
  const first = agentCliCatalog.find((c) => c.command && !c.custom && !isCliMissing(c.id));
  return first ? first.id : cliById(id).id;
}

export interface CliAvailability {
  isMissing(id: string): boolean;
  preferred(id: string): string;
}

export function useCliAvailability(): CliAvailability {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  useEffect(() => subscribeCliAvailability(bump), []);
  return { isMissing: isCliMissing, preferred: preferredCli };
}

/** Forgets the cache, the throttle and the listener; for tests. */
export function resetCliAvailabilityForTests(): void {
  cache = undefined;
  inFlight = null;
  lastStart = -Infinity;
  subscribers.clear();
  if (focusListenerInstalled) window.removeEventListener("focus", onFocus);
  focusListenerInstalled = false;
}
