// The Workflows provider: every thread, saved workflow, routine, saved prompt, per-project
// preference and the spend ledger, stored under "halvex.desktop.threads.v1", and the engine that
// runs agent turns on them. Views read it through `useThreads`.
import { createContext, useContext, useEffect, useMemo, useRef, useSyncExternalStore, type ReactNode } from "react";
import { reportStorageSave, writeStorage } from "../platform/local-storage";
import { readStoredJson } from "../platform/stored-json";
import { useAppSelector } from "../ui/app-store";
import { usePoll } from "../ui/usePoll";
import { makeId, nowIso } from "../state/ids";
import type { AppState } from "../state/types";
import { defaultMachine } from "./model/machines";
import type { Thread, ThreadEngine, ThreadItem, ThreadPermission } from "./model/thread";
import {
  PROMPT_BODY_MAX,
  PROMPT_TITLE_MAX,
  THREADS_KEY,
  inboxOf,
  localDateKey,
  serialisedTiers,
  unknownFields,
  workflowsStateFrom,
  type InboxEntry,
  type ProjectPrefs,
  type Routine,
  type SavedPrompt,
  type WorkflowAgent,
  type WorkflowsState,
} from "./model/threadsState";
import { INTERRUPTED_TEXT } from "./model/transcript";
import { createWorkflowsStore, type WorkflowsStore } from "./engine/store";
import { ThreadsEngine, type CreateThreadOptions, type EngineApp, type TurnOptions } from "./engine/threadsEngine";
import { RoutineRunner, type SaveAgentFields, type SaveRoutineFields } from "./engine/routineRunner";
import { Orchestrator } from "./engine/orchestrator";
import { classifyWithModel } from "./engine/modelClassifier";

const WRITE_DELAY_MS = 400;
const ROUTINE_FIRST_CHECK_MS = 4_000;
const ROUTINE_CHECK_EVERY_MS = 30_000;

export interface SavePromptFields {
  id?: string;
  title: string;
  body: string;
  projectId?: string | null;
}

export type { CreateThreadOptions, SaveAgentFields, SaveRoutineFields, TurnOptions };

export interface ThreadsActions {
  blockedReason(projectId: string): string | null;
  createThread(projectId: string, opts?: CreateThreadOptions): Thread;
  send(threadId: string, text: string, opts?: TurnOptions): Promise<string | null>;
  ask(threadId: string, text: string, level?: string): Promise<string | null>;
  cancel(threadId: string): Promise<void>;
  approvePlan(threadId: string): Promise<string | null>;
  runProof(threadId: string, allowRepair: boolean): Promise<void>;
  renameThread(threadId: string, title: string): void;
  setThreadPermission(threadId: string, permission: ThreadPermission): void;
  setThreadModel(threadId: string, model: string): void;
  setThreadOrchestration(threadId: string, choice: string): void;
  setThreadEngine(threadId: string, engine: ThreadEngine | undefined): void;
  deleteThread(threadId: string): void;
  selectThread(scope: string, threadId?: string): void;
  markRead(threadId: string): void;
  selectAgent(agentId: string | null): void;
  appendItem(threadId: string, item: ThreadItem): void;
  saveAgent(fields: SaveAgentFields): WorkflowAgent;
  deleteAgent(agentId: string): void;
  saveRoutine(fields: SaveRoutineFields): Routine;
  deleteRoutine(id: string): void;
  runRoutineNow(id: string): Promise<string | null>;
  savePrompt(fields: SavePromptFields): SavedPrompt;
  deletePrompt(id: string): void;
  setPrefs(projectId: string, patch: ProjectPrefs): void;
}

export interface ThreadsContextValue {
  state: WorkflowsState;
  inbox: InboxEntry[];
  /** The project's own threads (no workflow, no goal), newest first. */
  threadsFor(projectId: string): Thread[];
  threadsForAgent(agentId: string): Thread[];
  prefsFor(projectId: string): ProjectPrefs;
  spentTodayFor(projectId: string): number;
  actions: ThreadsActions;
}

const ThreadsContext = createContext<ThreadsContextValue | null>(null);
const NO_PREFS: ProjectPrefs = Object.freeze({}) as ProjectPrefs;
const newestFirst = (a: Thread, b: Thread) => (a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0);

/** Writes the largest tier the storage accepts; when none fits, the stored copy stays as it was. */
function writeTiers(state: WorkflowsState, kept: Record<string, unknown>): void {
  const saved = serialisedTiers(state, kept).some((text) => writeStorage(THREADS_KEY, text));
  reportStorageSave({ key: THREADS_KEY, what: "your workflows, conversations and saved prompts", saved });
}

type AppView = Pick<AppState, "projects" | "activeProjectId" | "view"> & { settings: AppState["settings"] };

/** Whether the user is looking at this thread: Workflows mode, its project and its selection, a focused window. */
function isOnScreen(app: AppView, state: WorkflowsState, t: Thread): boolean {
  if (app.settings.appMode !== "agents" || app.view !== "workspace" || app.activeProjectId !== t.projectId) return false;
  if (typeof document === "undefined" || document.visibilityState !== "visible" || !document.hasFocus()) return false;
  const selectedAgent = state.agents.find((a) => a.id === state.selectedAgentId && a.projectId === t.projectId);
  if (selectedAgent) return t.agentId === selectedAgent.id && state.selectedThread[`agent:${selectedAgent.id}`] === t.id;
  return state.selectedThread[t.projectId] === t.id;
}

export function ThreadsProvider({ children }: { children: ReactNode }) {
  const projects = useAppSelector((s) => s.projects);
  const activeProjectId = useAppSelector((s) => s.activeProjectId);
  const view = useAppSelector((s) => s.view);
  const settings = useAppSelector((s) => s.settings);
  const app: AppView = { projects, activeProjectId, view, settings };
  const appRef = useRef<AppView>(app);
  appRef.current = app;

  // Fields of the stored document that this provider does not hold are written back untouched.
  const kept = useRef<Record<string, unknown>>({});
  const storeRef = useRef<WorkflowsStore | null>(null);
  if (!storeRef.current) {
    const doc = readStoredJson(THREADS_KEY);
    kept.current = unknownFields(doc);
    storeRef.current = createWorkflowsStore(workflowsStateFrom(doc));
    // No staged run outlives the page that drove it.
    const now = nowIso();
    storeRef.current.dispatch({ type: "END_INTERRUPTED_STAGES", note: INTERRUPTED_TEXT, now });
  }
  const store = storeRef.current;
  const state = useSyncExternalStore(store.subscribe, store.getState);

  const engines = useRef<{ engine: ThreadsEngine; routines: RoutineRunner; orchestrator: Orchestrator } | null>(null);
  if (!engines.current) {
    const reader: EngineApp = {
      projects: () => appRef.current.projects,
      machine: () => defaultMachine(appRef.current.settings),
      onScreen: (t) => isOnScreen(appRef.current, store.getState(), t),
    };
    const engine = new ThreadsEngine(store, reader);
    const orchestrator = new Orchestrator({
      thread: (id) => engine.thread(id),
      agent: (id) => (id ? store.getState().agents.find((a) => a.id === id) : undefined),
      project: (id) => appRef.current.projects.find((p) => p.id === id),
      machine: reader.machine,
      blockedReason: (projectId) => engine.blockedReason(projectId),
      runTurn: (id, text, opts) => engine.send(id, text, opts),
      waitForIdle: (id) => engine.waitForIdle(id),
      checkBusy: (projectId) => engine.checkBusy(projectId),
      reviewDiff: (folder) => engine.reviewDiff(folder),
      classifyWithModel: (role, text) => classifyWithModel(role, text, reader.machine()),
      dispatch: store.dispatch,
      rememberBuilder: (id, role) => engine.rememberBuilder(id, role),
      onScreen: reader.onScreen,
      newId: makeId,
      now: nowIso,
    });
    engine.onCancel = (id) => orchestrator.requestStop(id);
    const routines = new RoutineRunner(store, engine, reader, (id, text) => orchestrator.ask(id, text));
    engines.current = { engine, routines, orchestrator };
  }
  const { engine, routines, orchestrator } = engines.current;

  useEffect(() => {
    void engine.start();
    return () => engine.dispose();
  }, [engine]);

  // Written 400 ms after the last change; the first render writes nothing.
  const firstRender = useRef(true);
  useEffect(() => {
    if (firstRender.current) {
      firstRender.current = false;
      return;
    }
    const timer = setTimeout(() => writeTiers(state, kept.current), WRITE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [state]);

  // A project's threads, workflows, preferences and spend go with the project.
  useEffect(() => engine.syncProjects(projects.map((p) => p.id)), [engine, projects]);

  // Routines fire while the window is open: shortly after start, then every half minute.
  usePoll(() => void routines.runDue().catch(() => undefined), ROUTINE_CHECK_EVERY_MS, { firstAfter: ROUTINE_FIRST_CHECK_MS });

  const actions = useMemo<ThreadsActions>(() => {
    const dispatch = store.dispatch;
    return {
      blockedReason: (projectId) => engine.blockedReason(projectId),
      createThread: (projectId, opts) => engine.createThread(projectId, opts),
      send: (threadId, text, opts) => engine.send(threadId, text, opts),
      ask: (threadId, text, level) => orchestrator.ask(threadId, text, level),
      cancel: (threadId) => engine.cancel(threadId),
      async approvePlan(threadId) {
        if (orchestrator.approve(threadId)) return null;
        return engine.send(threadId, "Approved. Go ahead and implement the plan exactly as described.", { permission: "acceptEdits" });
      },
      runProof: (threadId, allowRepair) => engine.runProof(threadId, allowRepair),
      renameThread: (threadId, title) => dispatch({ type: "RENAME_THREAD", id: threadId, title }),
      setThreadPermission: (threadId, permission) => dispatch({ type: "SET_THREAD_PERMISSION", id: threadId, permission }),
      setThreadModel: (threadId, model) => dispatch({ type: "SET_THREAD_MODEL", id: threadId, model }),
      setThreadOrchestration: (threadId, choice) => dispatch({ type: "SET_THREAD_ORCHESTRATION", id: threadId, choice }),
      setThreadEngine: (threadId, engineName) => dispatch({ type: "SET_THREAD_ENGINE", id: threadId, engine: engineName }),
      deleteThread: (threadId) => engine.deleteThread(threadId),
      selectThread: (scope, threadId) => dispatch({ type: "SELECT_THREAD", scope, id: threadId }),
      markRead: (threadId) => dispatch({ type: "MARK_READ", id: threadId }),
      selectAgent: (agentId) => dispatch({ type: "SELECT_AGENT", id: agentId }),
      appendItem: (threadId, item) => dispatch({ type: "ADD_ITEM", id: threadId, item, now: nowIso() }),
      saveAgent: (fields) => routines.saveAgent(fields),
      deleteAgent: (agentId) => routines.deleteAgent(agentId),
      saveRoutine: (fields) => routines.saveRoutine(fields),
      deleteRoutine: (id) => routines.deleteRoutine(id),
      runRoutineNow: (id) => routines.runRoutine(id),
      savePrompt(fields) {
        const existing = fields.id ? store.getState().prompts.find((p) => p.id === fields.id) : undefined;
        const prompt: SavedPrompt = {
          id: existing?.id ?? makeId("pr"),
          title: fields.title.trim().slice(0, PROMPT_TITLE_MAX) || "Untitled prompt",
          body: fields.body.slice(0, PROMPT_BODY_MAX),
          projectId: fields.projectId !== undefined ? fields.projectId : (existing?.projectId ?? null),
          createdAt: existing?.createdAt ?? nowIso(),
        };
        dispatch({ type: "PUT_PROMPT", prompt });
        return prompt;
      },
      deletePrompt: (id) => dispatch({ type: "DELETE_PROMPT", id }),
      setPrefs: (projectId, patch) => dispatch({ type: "SET_PREFS", projectId, patch }),
    };
  }, [store, engine, routines, orchestrator]);

  const value = useMemo<ThreadsContextValue>(() => {
    const today = localDateKey();
    return {
      state,
      inbox: inboxOf(state.threads),
      threadsFor: (projectId) => state.threads.filter((t) => t.projectId === projectId && !t.agentId && !t.loopId).sort(newestFirst),
      threadsForAgent: (agentId) => state.threads.filter((t) => t.agentId === agentId).sort(newestFirst),
      prefsFor: (projectId) => state.prefs[projectId] ?? NO_PREFS,
      spentTodayFor: (projectId) => {
        const v = state.ledger[projectId]?.[today];
        return typeof v === "number" && Number.isFinite(v) ? v : 0;
      },
      actions,
    };
  }, [state, actions]);

  return <ThreadsContext.Provider value={value}>{children}</ThreadsContext.Provider>;
}

export function useThreads(): ThreadsContextValue {
  const value = useContext(ThreadsContext);
  if (!value) throw new Error("useThreads must be used inside <ThreadsProvider>");
  return value;
}
