// The Factory goals provider in its least form: the goals kept under "halvex.desktop.loops.v1",
// their unread count and the read mark. Running goal loops is the Factory engine's part.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useNotifications } from "../shell/ui/notifications";
import { readStoredJson } from "../platform/stored-json";
import { useAppActions } from "../shell/ui/app-store";
import { useThreads } from "./threads";

export const LOOPS_KEY = "halvex.desktop.loops.v1";

export interface FactoryLoop {
  id: string;
  projectId: string;
  name: string;
  goal: string;
  status: string;
  unread: boolean;
  note?: string;
  [key: string]: unknown;
}

export interface LoopsApi {
  loops: FactoryLoop[];
  loopsFor(projectId: string): FactoryLoop[];
  unreadCount: number;
  actions: { markRead(loopId: string): void };
}

/** A goal's display name: its name, else the first line of its goal (cut to 45 characters and "…" past 48), else "New goal". */
export function loopDisplayName(loop: Pick<FactoryLoop, "name" | "goal">): string {
  const name = typeof loop.name === "string" ? loop.name.trim() : "";
  if (name) return name;
  const line = (typeof loop.goal === "string" ? loop.goal : "")
    .split("\n")
    .map((l) => l.trim())
    .find((l) => l !== "");
  if (!line) return "New goal";
  return line.length > 48 ? `${line.slice(0, 45)}…` : line;
}

function loadDocument(): Record<string, unknown> {
  const parsed = readStoredJson(LOOPS_KEY);
  return parsed && typeof parsed === "object" && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : {};
}

function loopsFrom(doc: Record<string, unknown>): FactoryLoop[] {
  return (Array.isArray(doc.loops) ? doc.loops : [])
    .filter(
      (l): l is Record<string, unknown> => !!l && typeof l === "object" && typeof l.id === "string" && typeof l.projectId === "string",
    )
    .map(
      (l) =>
        ({
          ...l,
          name: typeof l.name === "string" ? l.name : "",
          goal: typeof l.goal === "string" ? l.goal : "",
          status: typeof l.status === "string" ? l.status : "idle",
          unread: l.unread === true,
        }) as FactoryLoop,
    );
}

const LoopsContext = createContext<LoopsApi | null>(null);

export function LoopsProvider({ children }: { children: ReactNode }) {
  // The goal engine reads the store and the threads and reports finished runs to the feed; the
  // calls keep this provider below the ones it depends on.
  useAppActions();
  useThreads();
  useNotifications();
  const doc = useRef<Record<string, unknown> | null>(null);
  if (!doc.current) doc.current = loadDocument();
  const [loops, setLoops] = useState<FactoryLoop[]>(() => loopsFrom(doc.current!));
  const first = useRef(loops);

  useEffect(() => {
    if (loops === first.current) return;
    doc.current = { ...doc.current, loops };
    try {
      localStorage.setItem(LOOPS_KEY, JSON.stringify(doc.current));
    } catch {
      // Kept in memory; the next change tries again.
    }
  }, [loops]);

  const markRead = useCallback((loopId: string) => {
    setLoops((list) =>
      list.some((l) => l.id === loopId && l.unread) ? list.map((l) => (l.id === loopId ? { ...l, unread: false } : l)) : list,
    );
  }, []);
  const loopsFor = useCallback((projectId: string) => loops.filter((l) => l.projectId === projectId), [loops]);

  const api = useMemo<LoopsApi>(
    () => ({ loops, loopsFor, unreadCount: loops.filter((l) => l.unread).length, actions: { markRead } }),
    [loops, loopsFor, markRead],
  );
  return <LoopsContext.Provider value={api}>{children}</LoopsContext.Provider>;
}

export function useLoops(): LoopsApi {
  const api = useContext(LoopsContext);
  if (!api) throw new Error("useLoops must be used inside <LoopsProvider>");
  return api;
}
