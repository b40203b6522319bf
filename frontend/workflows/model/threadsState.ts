// The Workflows state as it is stored under "halvex.desktop.threads.v1": threads, workflows
// ("agents"), their routines, saved prompts, per-project preferences and the spend ledger. The
// loader keeps what is well formed and drops the rest entry by entry.

export const THREADS_KEY = "halvex.desktop.threads.v1";

import type { ProofItem, Thread, ThreadItem } from "./thread";
import { spendLedger } from "./turnRules";
import { normaliseRoles, type RoleModel, type RoleName } from "./roles";
import { threadsAfter, type ThreadAction } from "./threadActions";

export type { Thread, ThreadItem, ThreadStatus, ThreadUsage } from "./thread";

export interface WorkflowAgent {
  id: string;
  projectId: string;
  name: string;
  brief: string;
  engine?: "local";
  permission: "plan" | "acceptEdits" | "full";
  orchestration: string;
  /** Stage models that differ from the builder's, by role. */
  roles?: Partial<Record<RoleName, RoleModel>>;
  hue: number;
  [field: string]: unknown;
}

export interface Routine {
  id: string;
  agentId: string;
  name: string;
  prompt: string;
  schedule: { kind: "interval"; everyMinutes: number } | { kind: "daily"; time: string; days: number[] };
  enabled: boolean;
  lastRunAt?: string;
  lastThreadId?: string;
  nextRunAt?: string;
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

export const PROMPT_TITLE_MAX = 80;
export const PROMPT_BODY_MAX = 12_000;
const EPOCH = new Date(0).toISOString();
const ORCHESTRATION_LEVELS = ["auto", "trivial", "normal", "complex", "highRisk"];

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => !!v && typeof v === "object" && !Array.isArray(v);
const count = (v: unknown) => (typeof v === "number" && Number.isFinite(v) && v >= 0 ? v : 0);
const text = (v: unknown, fallback: string) => (typeof v === "string" ? v : fallback);

export function emptyWorkflowsState(): WorkflowsState {
  return { threads: [], agents: [], routines: [], prompts: [], prefs: {}, ledger: {}, selectedThread: {}, selectedAgentId: null };
}

function loadThread(t: unknown): Thread | null {
  if (!isObj(t) || typeof t.id !== "string" || typeof t.projectId !== "string" || typeof t.title !== "string") return null;
  if (!Array.isArray(t.items) || !isObj(t.usage)) return null;
  const status = t.status === "running" || t.status === "awaiting_approval" || t.status === "failed" ? t.status : "idle";
  const out: Thread = {
    ...(t as Thread),
    items: t.items.filter((i): i is ThreadItem => isObj(i) && typeof i.kind === "string"),
    usage: {
      inputTokens: count(t.usage.inputTokens),
      outputTokens: count(t.usage.outputTokens),
      costUsd: count(t.usage.costUsd),
      turns: count(t.usage.turns),
    },
    permission: t.permission === "plan" || t.permission === "full" ? t.permission : "acceptEdits",
    status,
    unread: t.unread === true,
    createdAt: text(t.createdAt, EPOCH),
    updatedAt: text(t.updatedAt, EPOCH),
  };
  for (const key of ["filesTouched", "filesDeleted"]) {
    if (Array.isArray(t[key])) out[key] = (t[key] as unknown[]).filter((f) => typeof f === "string");
  }
  if ("repairAttempts" in t) out.repairAttempts = count(t.repairAttempts);
  return out;
}

/** Keeps only the well-formed stage models of a workflow. */
export function keepValidRoles(agent: WorkflowAgent): void {
  if (!("roles" in agent)) return;
  const roles = normaliseRoles(agent.roles);
  if (Object.keys(roles).length > 0) agent.roles = roles;
  else delete agent.roles;
}

function loadAgent(a: unknown): WorkflowAgent | null {
  if (!isObj(a) || typeof a.id !== "string" || typeof a.projectId !== "string") return null;
  const out: WorkflowAgent = {
    ...(a as WorkflowAgent),
    name: typeof a.name === "string" && a.name.trim() !== "" ? a.name : "Untitled agent",
    brief: text(a.brief, ""),
    permission: a.permission === "plan" || a.permission === "full" ? a.permission : "acceptEdits",
    orchestration: typeof a.orchestration === "string" && ORCHESTRATION_LEVELS.includes(a.orchestration) ? a.orchestration : "auto",
    hue: typeof a.hue === "number" && Number.isFinite(a.hue) ? a.hue : 210,
  };
  if (a.engine !== "local") delete out.engine;
  keepValidRoles(out);
  return out;
}

function loadRoutine(r: unknown, agentIds: Set<string>): Routine | null {
  if (!isObj(r) || typeof r.id !== "string" || !isObj(r.schedule)) return null;
  if (typeof r.agentId !== "string" || !agentIds.has(r.agentId)) return null;
  const s = r.schedule;
  const schedule: Routine["schedule"] =
    s.kind === "daily"
      ? {
          kind: "daily",
          time: text(s.time, "09:00"),
          days: Array.isArray(s.days) ? s.days.filter((d): d is number => Number.isInteger(d)) : [],
        }
      : { kind: "interval", everyMinutes: typeof s.everyMinutes === "number" && Number.isFinite(s.everyMinutes) ? s.everyMinutes : 60 };
  const out: Routine = {
    id: r.id,
    agentId: r.agentId,
    name: typeof r.name === "string" && r.name.trim() !== "" ? r.name : "Untitled routine",
    prompt: text(r.prompt, ""),
    schedule,
    enabled: r.enabled === true,
  };
  for (const key of ["lastRunAt", "lastThreadId", "nextRunAt"] as const) if (typeof r[key] === "string") out[key] = r[key] as string;
  return out;
}

function loadPrompt(p: unknown): SavedPrompt | null {
  if (!isObj(p) || typeof p.id !== "string" || typeof p.body !== "string") return null;
  return {
    id: p.id,
    title: typeof p.title === "string" && p.title.trim() !== "" ? p.title.slice(0, PROMPT_TITLE_MAX) : "Untitled prompt",
    body: p.body.slice(0, PROMPT_BODY_MAX),
    projectId: typeof p.projectId === "string" ? p.projectId : null,
    createdAt: text(p.createdAt, EPOCH),
  };
}

function objectOf<V>(v: unknown, valid: (x: unknown) => x is V): Record<string, V> {
  if (!isObj(v)) return {};
  return Object.fromEntries(Object.entries(v).filter(([, x]) => valid(x))) as Record<string, V>;
}

/** The Workflows state from a stored document; what is malformed falls back entry by entry. */
export function workflowsStateFrom(doc: unknown): WorkflowsState {
  if (!isObj(doc)) return emptyWorkflowsState();
  const list = <T>(v: unknown, load: (x: unknown) => T | null) => (Array.isArray(v) ? v.map(load).filter((x): x is T => x !== null) : []);
  const agents = list(doc.agents, loadAgent);
  const agentIds = new Set(agents.map((a) => a.id));
  return {
    threads: list(doc.threads, loadThread),
    agents,
    routines: list(doc.routines, (r) => loadRoutine(r, agentIds)),
    prompts: list(doc.prompts, loadPrompt),
    prefs: objectOf(doc.prefs, isObj) as Record<string, ProjectPrefs>,
    ledger: objectOf(doc.ledger, isObj) as Record<string, Record<string, number>>,
    selectedThread: objectOf(doc.selectedThread, (x): x is string => typeof x === "string"),
    selectedAgentId: typeof doc.selectedAgentId === "string" ? doc.selectedAgentId : null,
  };
}

const STATE_FIELDS = new Set(["threads", "agents", "routines", "prompts", "prefs", "ledger", "selectedThread", "selectedAgentId"]);

/** The parts of a stored document this state does not hold; written back untouched. */
export function unknownFields(doc: unknown): Record<string, unknown> {
  if (!isObj(doc)) return {};
  return Object.fromEntries(Object.entries(doc).filter(([k]) => !STATE_FIELDS.has(k)));
}

const WRITE_TIERS: [number, number][] = [
  [60, 300],
  [12, 120],
  [0, 40],
];

function lightened(thread: Thread): Thread {
  if (thread.status === "running") return thread;
  return {
    ...thread,
    items: thread.items.map((i) => {
      if (i.kind === "tool") return { ...i, result: "" };
      if (i.kind === "proof" && typeof i.output === "string") return { ...i, output: i.output.slice(-600) };
      return i;
    }),
  };
}

/**
 * The texts to try writing, largest first: the newest threads (plus any still running or waiting
 * for approval), each with its newest items, then two smaller tiers for a full storage.
 */
export function serialisedTiers(state: WorkflowsState, kept: Record<string, unknown> = {}): string[] {
  const sorted = [...state.threads].sort((a, b) => (a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0));
  const newest = sorted
    .filter((t, i) => i < 300 || t.status === "running" || t.status === "awaiting_approval")
    .map((t) => (t.items.length > 400 ? { ...t, items: t.items.slice(-400) } : t));
  return WRITE_TIERS.map(([full, max]) => {
    const threads = newest.slice(0, Math.max(1, max)).map((t, i) => (i < full ? t : lightened(t)));
    return JSON.stringify({ ...kept, ...state, threads });
  });
}

/** The local date as YYYY-MM-DD. */
export function localDateKey(d: Date = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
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

/** The threads that need the user, newest first. */
export function inboxOf(threads: Thread[]): InboxEntry[] {
  const out: InboxEntry[] = [];
  for (const t of threads) {
    if (t.loopId) continue;
    const base = { threadId: t.id, projectId: t.projectId, agentId: t.agentId, title: t.title, at: t.updatedAt };
    const proofs = t.items.filter((i): i is ProofItem => i.kind === "proof");
    const lastProof = proofs[proofs.length - 1];
    if (t.status === "awaiting_approval") {
      out.push({ ...base, id: `${t.id}:approval`, kind: "approval", detail: "Plan ready — needs your yes." });
    } else if (t.status === "failed" && lastProof && lastProof.ok === false && t.lastError === "Proof check failed.") {
      out.push({ ...base, id: `${t.id}:proof`, kind: "proof_failed", detail: `Proof failed: ${lastProof.command}` });
    } else if (t.status === "failed" && t.unread) {
      out.push({ ...base, id: `${t.id}:failed`, kind: "failed", detail: t.lastError || "Stopped with an error." });
    } else if (t.status === "idle" && t.unread) {
      out.push({ ...base, id: `${t.id}:finished`, kind: "finished", detail: "Finished — ready to read." });
    }
  }
  return out.sort((a, b) => (a.at < b.at ? 1 : a.at > b.at ? -1 : 0));
}

export type WorkflowsAction =
  | { type: "PUT_THREAD"; thread: Thread }
  | { type: "DELETE_THREAD"; id: string }
  | { type: "PUT_AGENT"; agent: WorkflowAgent }
  | { type: "PUT_ROUTINE"; routine: Routine }
  | { type: "DELETE_ROUTINE"; id: string }
  | { type: "SPEND"; projectId: string; usd: number; day: string }
  | { type: "SELECT_THREAD"; scope: string; id?: string }
  | { type: "SELECT_AGENT"; id: string | null }
  | { type: "MARK_READ"; id: string }
  | { type: "DELETE_AGENT"; id: string }
  | { type: "PUT_PROMPT"; prompt: SavedPrompt }
  | { type: "DELETE_PROMPT"; id: string }
  | { type: "SET_PREFS"; projectId: string; patch: ProjectPrefs }
  | { type: "DROP_PROJECT"; projectId: string }
  | ThreadAction;

function markRead(state: WorkflowsState, id: string): WorkflowsState {
  const t = state.threads.find((x) => x.id === id);
  if (!t || !t.unread) return state;
  return { ...state, threads: state.threads.map((x) => (x.id === id ? { ...x, unread: false } : x)) };
}

function omitKeys<V>(map: Record<string, V>, drop: (k: string) => boolean): Record<string, V> {
  return Object.fromEntries(Object.entries(map).filter(([k]) => !drop(k)));
}

function upsert<T extends { id: string }>(list: T[], item: T): T[] {
  return list.some((x) => x.id === item.id) ? list.map((x) => (x.id === item.id ? item : x)) : [item, ...list];
}

export function workflowsReducer(state: WorkflowsState, action: WorkflowsAction): WorkflowsState {
  switch (action.type) {
    case "PUT_THREAD":
      return { ...state, threads: upsert(state.threads, action.thread) };
    case "DELETE_THREAD":
      if (!state.threads.some((t) => t.id === action.id)) return state;
      return {
        ...state,
        threads: state.threads.filter((t) => t.id !== action.id),
        selectedThread: omitKeys(state.selectedThread, (k) => state.selectedThread[k] === action.id),
        routines: state.routines.map((r) => {
          if (r.lastThreadId !== action.id) return r;
          const { lastThreadId: _gone, ...rest } = r;
          return rest;
        }),
      };
    case "PUT_AGENT":
      return { ...state, agents: upsert(state.agents, action.agent) };
    case "PUT_ROUTINE":
      return { ...state, routines: upsert(state.routines, action.routine) };
    case "DELETE_ROUTINE":
      return { ...state, routines: state.routines.filter((r) => r.id !== action.id) };
    case "SPEND":
      if (!(action.usd > 0) || !Number.isFinite(action.usd)) return state;
      return { ...state, ledger: spendLedger(state.ledger, action.projectId, action.usd, action.day) };
    case "SELECT_THREAD": {
      const selectedThread = action.id
        ? { ...state.selectedThread, [action.scope]: action.id }
        : omitKeys(state.selectedThread, (k) => k === action.scope);
      return action.id ? markRead({ ...state, selectedThread }, action.id) : { ...state, selectedThread };
    }
    case "SELECT_AGENT":
      return state.selectedAgentId === action.id ? state : { ...state, selectedAgentId: action.id };
    case "MARK_READ":
      return markRead(state, action.id);
    case "DELETE_AGENT":
      return {
        ...state,
        agents: state.agents.filter((a) => a.id !== action.id),
        routines: state.routines.filter((r) => r.agentId !== action.id),
        threads: state.threads.map((t) => {
          if (t.agentId !== action.id) return t;
          const { agentId: _gone, ...rest } = t;
          return rest as Thread;
        }),
        selectedThread: omitKeys(state.selectedThread, (k) => k === `agent:${action.id}`),
        selectedAgentId: state.selectedAgentId === action.id ? null : state.selectedAgentId,
      };
    case "PUT_PROMPT": {
      const exists = state.prompts.some((p) => p.id === action.prompt.id);
      return {
        ...state,
        prompts: exists ? state.prompts.map((p) => (p.id === action.prompt.id ? action.prompt : p)) : [action.prompt, ...state.prompts],
      };
    }
    case "DELETE_PROMPT":
      return { ...state, prompts: state.prompts.filter((p) => p.id !== action.id) };
    case "SET_PREFS": {
      const merged: ProjectPrefs = { ...(state.prefs[action.projectId] ?? {}) };
      for (const [k, v] of Object.entries(action.patch)) {
        // A key given as undefined reads as absent from then on.
        if (v === undefined) delete merged[k];
        else merged[k] = v;
      }
      return { ...state, prefs: { ...state.prefs, [action.projectId]: merged } };
    }
    case "DROP_PROJECT": {
      const p = action.projectId;
      const agentIds = new Set(state.agents.filter((a) => a.projectId === p).map((a) => a.id));
      const threadIds = new Set(state.threads.filter((t) => t.projectId === p).map((t) => t.id));
      return {
        ...state,
        threads: state.threads.filter((t) => t.projectId !== p),
        agents: state.agents.filter((a) => a.projectId !== p),
        routines: state.routines.filter((r) => !agentIds.has(r.agentId)),
        prefs: omitKeys(state.prefs, (k) => k === p),
        ledger: omitKeys(state.ledger, (k) => k === p),
        selectedThread: Object.fromEntries(
          Object.entries(state.selectedThread).filter(
            ([scope, id]) => scope !== p && !threadIds.has(id) && !(scope.startsWith("agent:") && agentIds.has(scope.slice(6))),
          ),
        ),
        selectedAgentId: state.selectedAgentId && agentIds.has(state.selectedAgentId) ? null : state.selectedAgentId,
      };
    }
    default: {
      // What happens to the threads themselves is decided in threadActions.
      const threads = threadsAfter(state.threads, action);
      return threads === state.threads ? state : { ...state, threads };
    }
  }
}

/** The reducer of the Workflows state under the name the engine uses. */
export const threadsReducer = workflowsReducer;
