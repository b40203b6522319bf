// The Workflows provider in its least form: the threads, workflows, prompts, per-project
// preferences and spend ledger kept under "halvex.desktop.threads.v1", the inbox derived from the
// threads, and the actions the shell's views use. Running turns is the Workflows engine's part;
// parts of the stored document this form does not use are written back untouched.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { readStoredJson } from "../platform/stored-json";
import { useApp } from "../shell/state";

export const THREADS_KEY = "halvex.desktop.threads.v1";
const WRITE_DELAY_MS = 400;

export type ThreadStatus = "idle" | "running" | "awaiting_approval" | "failed";

export interface ThreadItem {
  kind: string;
  [key: string]: unknown;
}

export interface Thread {
  id: string;
  projectId: string;
  agentId?: string;
  loopId?: string;
  title: string;
  status: ThreadStatus;
  unread: boolean;
  lastError?: string;
  updatedAt: string;
  items: ThreadItem[];
  [key: string]: unknown;
}

export interface WorkflowAgent {
  id: string;
  projectId: string;
  name: string;
  brief: string;
  hue: number;
  [key: string]: unknown;
}

export interface Routine {
  id: string;
  agentId: string;
  enabled: boolean;
  nextRunAt?: string;
  [key: string]: unknown;
}

export interface SavedPrompt {
  id: string;
  title: string;
  body: string;
  projectId: string | null;
  createdAt: string;
}

export interface ProjectPrefs {
  dockOpen?: boolean;
  dockTab?: string;
  dockWidth?: number;
  browserUrl?: string;
  proofOnFinish?: boolean;
  dailyBudgetUsd?: number;
  brain?: string;
  brainAt?: string;
  [key: string]: unknown;
}

export interface WorkflowsState {
  threads: Thread[];
  agents: WorkflowAgent[];
  routines: Routine[];
  prompts: SavedPrompt[];
  prefs: Record<string, ProjectPrefs>;
  ledger: Record<string, Record<string, number>>;
  selectedThread: Record<string, string>;
  selectedAgentId: string | null;
}

export type InboxKind = "approval" | "proof_failed" | "failed" | "finished";

export interface InboxEntry {
  id: string;
  kind: InboxKind;
  threadId: string;
  projectId: string;
  agentId?: string;
  title: string;
  detail: string;
  at: string;
}

export interface ThreadsActions {
  setPrefs(projectId: string, patch: Partial<ProjectPrefs>): void;
  deleteAgent(agentId: string): void;
  selectAgent(agentId: string | null): void;
  selectThread(scope: string, threadId: string): void;
  markRead(threadId: string): void;
  approvePlan(threadId: string): Promise<string | null>;
  savePrompt(input: { id?: string; title: string; body: string; projectId?: string | null }): SavedPrompt;
  deletePrompt(id: string): void;
}

export interface ThreadsApi {
  state: WorkflowsState;
  inbox: InboxEntry[];
  prefsFor(projectId: string): ProjectPrefs;
  spentTodayFor(projectId: string): number;
  actions: ThreadsActions;
}

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);
const STATUSES: ThreadStatus[] = ["running", "awaiting_approval", "failed"];

function loadDocument(): Record<string, unknown> {
  const parsed = readStoredJson(THREADS_KEY);
  return isObject(parsed) ? parsed : {};
}

function stateFrom(doc: Record<string, unknown>): WorkflowsState {
  const list = (v: unknown) => (Array.isArray(v) ? v.filter(isObject) : []);
  const threads = list(doc.threads)
    .filter((t) => typeof t.id === "string" && typeof t.projectId === "string" && typeof t.title === "string" && Array.isArray(t.items))
    .map(
      (t) =>
        ({
          ...t,
          status: STATUSES.includes(t.status as ThreadStatus) ? t.status : "idle",
          unread: t.unread === true,
          updatedAt: typeof t.updatedAt === "string" ? t.updatedAt : new Date(0).toISOString(),
        }) as Thread,
    );
  const agents = list(doc.agents)
    .filter((a) => typeof a.id === "string" && typeof a.projectId === "string")
    .map((a) => ({ ...a, name: typeof a.name === "string" && a.name.trim() ? a.name : "Untitled agent", brief: typeof a.brief === "string" ? a.brief : "", hue: Number.isFinite(a.hue) ? (a.hue as number) : 210 }) as WorkflowAgent);
  const agentIds = new Set(agents.map((a) => a.id));
  const routines = list(doc.routines)
    .filter((r) => typeof r.id === "string" && isObject(r.schedule) && agentIds.has(r.agentId as string))
    .map((r) => ({ ...r, enabled: r.enabled === true }) as Routine);
  const prompts = list(doc.prompts)
    .filter((p) => typeof p.id === "string" && typeof p.body === "string")
    .map((p) => ({
      id: p.id as string,
      title: typeof p.title === "string" ? p.title : "Untitled prompt",
      body: p.body as string,
      projectId: typeof p.projectId === "string" ? p.projectId : null,
      createdAt: typeof p.createdAt === "string" ? p.createdAt : new Date(0).toISOString(),
    }));
  return {
    threads,
    agents,
    routines,
    prompts,
    prefs: isObject(doc.prefs) ? (doc.prefs as WorkflowsState["prefs"]) : {},
    ledger: isObject(doc.ledger) ? (doc.ledger as WorkflowsState["ledger"]) : {},
    selectedThread: isObject(doc.selectedThread) ? (doc.selectedThread as Record<string, string>) : {},
    selectedAgentId: typeof doc.selectedAgentId === "string" ? doc.selectedAgentId : null,
  };
}

function lastProof(thread: Thread): Record<string, unknown> | null {
  for (let i = thread.items.length - 1; i >= 0; i--) if (thread.items[i]?.kind === "proof") return thread.items[i];
  return null;
}

/** The threads that need the user, newest first; Factory loop threads stay out. */
export function inboxOf(threads: Thread[]): InboxEntry[] {
  const entries: InboxEntry[] = [];
  for (const t of threads) {
    if (t.loopId) continue;
    const base = { threadId: t.id, projectId: t.projectId, agentId: t.agentId, title: t.title, at: t.updatedAt };
    const proof = lastProof(t);
    if (t.status === "awaiting_approval") {
      entries.push({ ...base, id: `${t.id}:approval`, kind: "approval", detail: "Plan ready — needs your yes." });
    } else if (t.status === "failed" && proof && proof.ok === false && t.lastError === "Proof check failed.") {
      entries.push({ ...base, id: `${t.id}:proof`, kind: "proof_failed", detail: `Proof failed: ${String(proof.command ?? "")}` });
    } else if (t.status === "failed" && t.unread) {
      entries.push({ ...base, id: `${t.id}:failed`, kind: "failed", detail: t.lastError || "Stopped with an error." });
    } else if (t.status === "idle" && t.unread) {
      entries.push({ ...base, id: `${t.id}:finished`, kind: "finished", detail: "Finished — ready to read." });
    }
  }
  return entries.sort((a, b) => (a.at < b.at ? 1 : a.at > b.at ? -1 : 0));
}

export function localDateKey(date = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

const ThreadsContext = createContext<ThreadsApi | null>(null);

export function ThreadsProvider({ children }: { children: ReactNode }) {
  // The engine starts turns in the store's projects; the call keeps this provider below it.
  useApp();
  const doc = useRef<Record<string, unknown> | null>(null);
  if (!doc.current) doc.current = loadDocument();
  const [state, setState] = useState<WorkflowsState>(() => stateFrom(doc.current!));
  const first = useRef(state);
  const latest = useRef(state);
  latest.current = state;

  useEffect(() => {
    if (state === first.current) return;
    const timer = setTimeout(() => {
      const next = { ...doc.current, ...state };
      doc.current = next;
      try {
        localStorage.setItem(THREADS_KEY, JSON.stringify(next));
      } catch {
        // Kept in memory; the next change tries again.
      }
    }, WRITE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [state]);

  const prefsFor = useCallback((projectId: string) => state.prefs[projectId] ?? {}, [state.prefs]);
  const spentTodayFor = useCallback((projectId: string) => {
    const spent = state.ledger[projectId]?.[localDateKey()];
    return typeof spent === "number" && Number.isFinite(spent) ? spent : 0;
  }, [state.ledger]);

  const actions = useMemo<ThreadsActions>(() => {
    const update = (fn: (s: WorkflowsState) => WorkflowsState) => setState(fn);
    return {
      setPrefs(projectId, patch) {
        update((s) => {
          const merged: ProjectPrefs = { ...(s.prefs[projectId] ?? {}) };
          for (const [key, value] of Object.entries(patch)) {
            if (value === undefined) delete merged[key];
            else merged[key] = value;
          }
          return { ...s, prefs: { ...s.prefs, [projectId]: merged } };
        });
      },
      deleteAgent(agentId) {
        update((s) => ({
          ...s,
          agents: s.agents.filter((a) => a.id !== agentId),
          routines: s.routines.filter((r) => r.agentId !== agentId),
          selectedAgentId: s.selectedAgentId === agentId ? null : s.selectedAgentId,
        }));
      },
      selectAgent: (agentId) => update((s) => (s.selectedAgentId === agentId ? s : { ...s, selectedAgentId: agentId })),
      selectThread: (scope, threadId) => update((s) => ({ ...s, selectedThread: { ...s.selectedThread, [scope]: threadId } })),
      markRead(threadId) {
        update((s) =>
          s.threads.some((t) => t.id === threadId && t.unread)
            ? { ...s, threads: s.threads.map((t) => (t.id === threadId ? { ...t, unread: false } : t)) }
            : s,
        );
      },
      async approvePlan() {
        return "Workflow runs are not available in this version.";
      },
      savePrompt(input) {
        const title = (input.title ?? "").trim().slice(0, 80) || "Untitled prompt";
        const body = (input.body ?? "").slice(0, 12_000);
        const existing = input.id ? latest.current.prompts.find((p) => p.id === input.id) : undefined;
        const saved: SavedPrompt = existing
          ? { ...existing, title, body, projectId: input.projectId === undefined ? existing.projectId : input.projectId }
          : { id: `pr_${crypto.randomUUID()}`, title, body, projectId: input.projectId ?? null, createdAt: new Date().toISOString() };
        update((s) => {
          const next = s.prompts.some((p) => p.id === saved.id)
            ? s.prompts.map((p) => (p.id === saved.id ? saved : p))
            : [saved, ...s.prompts];
          return (latest.current = { ...s, prompts: next });
        });
        return saved;
      },
      deletePrompt: (id) => update((s) => ({ ...s, prompts: s.prompts.filter((p) => p.id !== id) })),
    };
  }, []);

  const inbox = useMemo(() => inboxOf(state.threads), [state.threads]);
  const api = useMemo<ThreadsApi>(() => ({ state, inbox, prefsFor, spentTodayFor, actions }), [state, inbox, prefsFor, spentTodayFor, actions]);
  return <ThreadsContext.Provider value={api}>{children}</ThreadsContext.Provider>;
}

export function useThreads(): ThreadsApi {
  const api = useContext(ThreadsContext);
  if (!api) throw new Error("useThreads must be used inside <ThreadsProvider>");
  return api;
}
