// The Factory goals provider: the goals kept under "halvex.desktop.loops.v1", the engine that
// runs them as passes of their own threads, and the actions the views use. Read through `useLoops`.
import { createContext, useContext, useEffect, useMemo, useRef, useSyncExternalStore, type ReactNode } from "react";
import { reportStorageSave, writeStorage } from "../platform/local-storage";
import { readStoredJson } from "../platform/stored-json";
import { runProjectCheck } from "../projects/commands";
import { useAppSelector } from "../ui/app-store";
import { useNotifications } from "../ui/notifications";
import { makeId, nowIso } from "../state/ids";
import type { AppState } from "../state/types";
import { useThreads, type ThreadsContextValue } from "./threads";
import { LOOPS_KEY, loopsFromDocument, type Loop, type LoopFields } from "./model/loops";
import { LoopsEngine, createLoopsStore, type LoopsDeps } from "./engine/loopsEngine";

export { LOOPS_KEY, loopDisplayName, goodWhenLine, normaliseCriteria, LOOPS_PER_PROJECT } from "./model/loops";
export type { Loop, LoopFields, LoopPass, LoopPhase, LoopStatus, LoopVerdict } from "./model/loops";
/** What the shell's signals and inbox read of a goal. */
export interface FactoryLoop {
  id: string;
  projectId: string;
  name: string;
  goal: string;
  status: string;
  unread: boolean;
  note?: string;
  updatedAt?: string;
}

const WRITE_DELAY_MS = 300;

export interface LoopsActions {
  /** A new idle goal, or null when the project already holds 12. */
  createLoop(projectId: string, fields?: LoopFields): Loop | null;
  /** Ignored while the goal runs. */
  updateLoop(id: string, fields: LoopFields): void;
  deleteLoop(id: string): void;
  /** Starts the goal from pass 1 on a new thread; answers null or the sentence that stopped it. */
  run(id: string): Promise<string | null>;
  stop(id: string): void;
  markRead(id: string): void;
  /** The goal the user is looking at, for notifications (null when none). */
  viewLoop(id: string | null): void;
}

export interface LoopsApi {
  loops: Loop[];
  /** Oldest first. */
  loopsFor(projectId: string): Loop[];
  unreadCount: number;
  actions: LoopsActions;
}

const LoopsContext = createContext<LoopsApi | null>(null);

type AppView = Pick<AppState, "projects" | "activeProjectId" | "view"> & { appMode: string };

function documentFocused(): boolean {
  return typeof document !== "undefined" && document.visibilityState === "visible" && document.hasFocus();
}

export function LoopsProvider({ children }: { children: ReactNode }) {
  const projects = useAppSelector((s) => s.projects);
  const activeProjectId = useAppSelector((s) => s.activeProjectId);
  const view = useAppSelector((s) => s.view);
  const appMode = useAppSelector((s) => s.settings.appMode);
  const appRef = useRef<AppView>({ projects, activeProjectId, view, appMode });
  appRef.current = { projects, activeProjectId, view, appMode };
  const threads = useThreads();
  const threadsRef = useRef<ThreadsContextValue>(threads);
  threadsRef.current = threads;
  const { notify } = useNotifications();
  const notifyRef = useRef(notify);
  notifyRef.current = notify;

  const kept = useRef<Record<string, unknown>>({});
  const engineRef = useRef<LoopsEngine | null>(null);
  if (!engineRef.current) {
    const doc = readStoredJson(LOOPS_KEY);
    if (doc && typeof doc === "object" && !Array.isArray(doc)) kept.current = { ...(doc as Record<string, unknown>) };
    const deps: LoopsDeps = {
      threads: () => threadsRef.current.state.threads,
      blockedReason: (projectId) => threadsRef.current.actions.blockedReason(projectId),
      createThread: (projectId, opts) => threadsRef.current.actions.createThread(projectId, opts),
      send: (threadId, text, opts) => threadsRef.current.actions.send(threadId, text, opts),
      cancel: (threadId) => threadsRef.current.actions.cancel(threadId),
      deleteThread: (threadId) => threadsRef.current.actions.deleteThread(threadId),
      appendItem: (threadId, item) => threadsRef.current.actions.appendItem(threadId, item),
      project: (projectId) => appRef.current.projects.find((p) => p.id === projectId),
      runCheck: (folder, command) => runProjectCheck(folder, command),
      factoryOnScreen: (loop) => {
        const a = appRef.current;
        return a.view === "workspace" && a.appMode === "factory" && a.activeProjectId === loop.projectId && documentFocused();
      },
      notify: (note) => notifyRef.current(note),
      newId: makeId,
      now: nowIso,
    };
    engineRef.current = new LoopsEngine(createLoopsStore(loopsFromDocument(doc)), deps);
  }
  const engine = engineRef.current;
  const loops = useSyncExternalStore(engine.store.subscribe, engine.store.getState);

  // Every change of the goals or the threads may end a pass.
  const threadList = threads.state.threads;
  useEffect(() => engine.observe(), [engine, loops, threadList]);

  useEffect(() => engine.syncProjects(projects.map((p) => p.id)), [engine, projects]);

  // Written 300 ms after the last change; the first render writes nothing.
  const first = useRef(loops);
  useEffect(() => {
    if (loops === first.current) return;
    const timer = setTimeout(() => {
      const saved = writeStorage(LOOPS_KEY, JSON.stringify({ ...kept.current, loops }));
      reportStorageSave({ key: LOOPS_KEY, what: "your Factory goals", saved });
    }, WRITE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [loops]);

  const actions = useMemo<LoopsActions>(
    () => ({
      createLoop: (projectId, fields) => engine.createLoop(projectId, fields),
      updateLoop: (id, fields) => engine.updateLoop(id, fields),
      deleteLoop: (id) => engine.deleteLoop(id),
      run: (id) => engine.run(id),
      stop: (id) => engine.stop(id),
      markRead: (id) => engine.markRead(id),
      viewLoop: (id) => engine.viewLoop(id),
    }),
    [engine],
  );

  const api = useMemo<LoopsApi>(
    () => ({
      loops,
      loopsFor: (projectId) => engine.loopsFor(projectId),
      unreadCount: loops.filter((l) => l.unread).length,
      actions,
    }),
    [loops, engine, actions],
  );
  return <LoopsContext.Provider value={api}>{children}</LoopsContext.Provider>;
}

export function useLoops(): LoopsApi {
  const api = useContext(LoopsContext);
  if (!api) throw new Error("useLoops must be used inside <LoopsProvider>");
  return api;
}
