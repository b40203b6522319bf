// The Workflows provider in the form the shell, the terminals and the project views need today:
// saved prompts, per-project preferences, the spend ledger, selections and the inbox, stored in
// the Workflows document so that the engine that runs threads can grow here without moving data.
import { createContext, useContext, useEffect, useMemo, useReducer, useRef, type ReactNode } from "react";
import { writeStorage } from "../platform/local-storage";
import { readStoredJson } from "../platform/stored-json";
import { useAppSelector } from "../shell/ui/app-store";
import { makeId, nowIso } from "../shell/state/ids";
import {
  PROMPT_BODY_MAX,
  PROMPT_TITLE_MAX,
  THREADS_KEY,
  inboxOf,
  localDateKey,
  serialisedTiers,
  unknownFields,
  workflowsReducer,
  workflowsStateFrom,
  type InboxEntry,
  type ProjectPrefs,
  type SavedPrompt,
  type WorkflowsState,
} from "./model/threadsState";

const WRITE_DELAY_MS = 400;

export interface SavePromptFields {
  id?: string;
  title: string;
  body: string;
  projectId?: string | null;
}

export interface ThreadsActions {
  setPrefs(projectId: string, patch: ProjectPrefs): void;
  deleteAgent(agentId: string): void;
  selectAgent(agentId: string | null): void;
  selectThread(scope: string, threadId?: string): void;
  markRead(threadId: string): void;
  approvePlan(threadId: string): Promise<string | null>;
  savePrompt(fields: SavePromptFields): SavedPrompt;
  deletePrompt(id: string): void;
}

export interface ThreadsContextValue {
  state: WorkflowsState;
  inbox: InboxEntry[];
  prefsFor(projectId: string): ProjectPrefs;
  spentTodayFor(projectId: string): number;
  actions: ThreadsActions;
}

const ThreadsContext = createContext<ThreadsContextValue | null>(null);
const NO_PREFS: ProjectPrefs = Object.freeze({}) as ProjectPrefs;

function writeTiers(state: WorkflowsState, kept: Record<string, unknown>): void {
  for (const text of serialisedTiers(state, kept)) if (writeStorage(THREADS_KEY, text)) return;
}

export function ThreadsProvider({ children }: { children: ReactNode }) {
  const projects = useAppSelector((s) => s.projects);
  // Fields of the stored document that this provider does not hold are written back untouched.
  const kept = useRef<Record<string, unknown> | null>(null);
  const [state, dispatch] = useReducer(workflowsReducer, undefined, () => {
    const doc = readStoredJson(THREADS_KEY);
    kept.current = unknownFields(doc);
    return workflowsStateFrom(doc);
  });
  const latest = useRef(state);
  latest.current = state;

  // Written 400 ms after the last change; the first render writes nothing.
  const firstRender = useRef(true);
  useEffect(() => {
    if (firstRender.current) {
      firstRender.current = false;
      return;
    }
    const timer = setTimeout(() => writeTiers(state, kept.current ?? {}), WRITE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [state]);

  // A project's threads, workflows, preferences and spend go with the project.
  const knownProjects = useRef<Set<string> | null>(null);
  useEffect(() => {
    const now = new Set(projects.map((w) => w.id));
    for (const id of knownProjects.current ?? []) if (!now.has(id)) dispatch({ type: "DROP_PROJECT", projectId: id });
    knownProjects.current = now;
  }, [projects]);

  const actions = useMemo<ThreadsActions>(
    () => ({
      setPrefs: (projectId, patch) => dispatch({ type: "SET_PREFS", projectId, patch }),
      deleteAgent: (agentId) => dispatch({ type: "DELETE_AGENT", id: agentId }),
      selectAgent: (agentId) => dispatch({ type: "SELECT_AGENT", id: agentId }),
      selectThread: (scope, threadId) => dispatch({ type: "SELECT_THREAD", scope, id: threadId }),
      markRead: (threadId) => dispatch({ type: "MARK_READ", id: threadId }),
      async approvePlan(threadId) {
        if (!latest.current.threads.some((t) => t.id === threadId)) return "That thread no longer exists.";
        return "Workflows can't run agent turns in this build yet.";
      },
      savePrompt(fields) {
        const existing = fields.id ? latest.current.prompts.find((p) => p.id === fields.id) : undefined;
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
    }),
    [],
  );

  const value = useMemo<ThreadsContextValue>(() => {
    const today = localDateKey();
    return {
      state,
      inbox: inboxOf(state.threads),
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
