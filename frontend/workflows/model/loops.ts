// Factory goals ("loops") as plain data: the record and its limits, how a stored or edited goal is
// normalised, the stored document under "halvex.desktop.loops.v1", and the reducer.

export const LOOPS_KEY = "halvex.desktop.loops.v1";

export const LOOPS_PER_PROJECT = 12;
export const NAME_MAX = 60;
export const GOAL_MAX = 8_000;
export const STEPS_MAX = 8_000;
export const CHECK_MAX = 500;
export const CRITERIA_MAX = 12;
export const CRITERION_MAX = 300;
export const PASSES_MIN = 1;
export const PASSES_MAX = 50;
export const PASSES_DEFAULT = 4;

export const INTERRUPTED_DURING_CHECK = "Interrupted — Halvex closed during the check. Run it again to pick up.";

export type LoopStatus = "idle" | "running" | "passed" | "exhausted" | "failed" | "stopped";
export type LoopPhase = "working" | "checking";
export type LoopVerdict = "done" | "continue" | "none";

/** One evaluated pass: what the agent said, what the check did and which criteria were met. */
export interface LoopPass {
  n: number;
  verdict: LoopVerdict;
  /** Null when the goal has no check. */
  checkOk: boolean | null;
  /** One result per criterion, or null when the reply said nothing about them. */
  met: boolean[] | null;
  reason?: string;
  at: string;
}

/** A Factory goal: a goal worked in passes of one thread until its check and criteria pass. */
export interface Loop {
  id: string;
  projectId: string;
  name: string;
  goal: string;
  criteria: string[];
  steps: string;
  check: string;
  maxPasses: number;
  freshEachPass: boolean;
  model?: string;
  engine: "claude" | "local";
  permission: "acceptEdits" | "full";
  status: LoopStatus;
  phase?: LoopPhase;
  pass: number;
  passes: LoopPass[];
  threadId?: string;
  note?: string;
  unread: boolean;
  createdAt: string;
  updatedAt: string;
}

/** The fields a goal's form edits. */
export interface LoopFields {
  name?: string;
  goal?: string;
  /** The criteria as typed (one per line) or as a list. */
  criteria?: string | readonly string[];
  steps?: string;
  check?: string;
  maxPasses?: unknown;
  freshEachPass?: boolean;
  model?: string | null;
  engine?: string;
  permission?: string;
}

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => !!v && typeof v === "object" && !Array.isArray(v);
const str = (v: unknown) => (typeof v === "string" ? v : "");
const STATUSES: readonly string[] = ["idle", "running", "passed", "exhausted", "failed", "stopped"];

/** One criterion per line, without its bullet or number, cut to 300 characters; at most 12. */
export function normaliseCriteria(input: unknown): string[] {
  const lines = typeof input === "string" ? input.split(/\r?\n/) : Array.isArray(input) ? input.filter((l) => typeof l === "string") : [];
  const out: string[] = [];
  for (const raw of lines as string[]) {
    const line = raw
      .trim()
      .replace(/^(?:[-*•]|\d+[.)])\s*/, "")
      .slice(0, CRITERION_MAX);
    if (line !== "") out.push(line);
    if (out.length === CRITERIA_MAX) break;
  }
  return out;
}

/** A whole number of passes between 1 and 50; anything that is not a number gives 4. */
export function clampPasses(v: unknown): number {
  if (typeof v !== "number" || !Number.isFinite(v)) return PASSES_DEFAULT;
  return Math.min(PASSES_MAX, Math.max(PASSES_MIN, Math.floor(v)));
}

export function newLoop(id: string, projectId: string, now: string): Loop {
  return {
    id,
    projectId,
    name: "",
    goal: "",
    criteria: [],
    steps: "",
    check: "",
    maxPasses: PASSES_DEFAULT,
    freshEachPass: false,
    engine: "claude",
    permission: "acceptEdits",
    status: "idle",
    pass: 0,
    passes: [],
    unread: false,
    createdAt: now,
    updatedAt: now,
  };
}

/** The goal with the form's fields applied within their limits. */
export function applyLoopFields(loop: Loop, f: LoopFields, now: string): Loop {
  const next: Loop = { ...loop, updatedAt: now };
  if (f.name !== undefined) next.name = str(f.name).trim().slice(0, NAME_MAX);
  if (f.goal !== undefined) next.goal = str(f.goal).slice(0, GOAL_MAX);
  if (f.criteria !== undefined) next.criteria = normaliseCriteria(f.criteria);
  if (f.steps !== undefined) next.steps = str(f.steps).slice(0, STEPS_MAX);
  if (f.check !== undefined) next.check = str(f.check).trim().slice(0, CHECK_MAX);
  if (f.maxPasses !== undefined) next.maxPasses = clampPasses(f.maxPasses);
  if (f.freshEachPass !== undefined) next.freshEachPass = f.freshEachPass === true;
  if (f.model !== undefined) {
    const model = str(f.model).trim();
    if (model) next.model = model;
    else delete next.model;
  }
  if (f.engine !== undefined) next.engine = f.engine === "local" ? "local" : "claude";
  if (f.permission !== undefined) next.permission = f.permission === "full" ? "full" : "acceptEdits";
  return next;
}

function passFrom(v: unknown): LoopPass | null {
  if (!isObj(v) || typeof v.n !== "number" || !Number.isFinite(v.n)) return null;
  const verdict = v.verdict === "done" || v.verdict === "continue" ? v.verdict : "none";
  const pass: LoopPass = {
    n: v.n,
    verdict,
    checkOk: typeof v.checkOk === "boolean" ? v.checkOk : null,
    met: Array.isArray(v.met) ? v.met.map((m) => m === true) : null,
    at: str(v.at),
  };
  if (typeof v.reason === "string" && v.reason !== "") pass.reason = v.reason;
  return pass;
}

/** A stored goal made whole, or null when it lacks its id, project or goal. */
export function loopFrom(v: unknown): Loop | null {
  if (!isObj(v) || typeof v.id !== "string" || typeof v.projectId !== "string" || typeof v.goal !== "string") return null;
  const createdAt = str(v.createdAt);
  const maxPasses =
    typeof v.maxPasses === "number"
      ? clampPasses(v.maxPasses)
      : typeof v.maxLoops === "number"
        ? clampPasses(v.maxLoops + 1)
        : PASSES_DEFAULT;
  const loop: Loop = {
    id: v.id,
    projectId: v.projectId,
    name: str(v.name).slice(0, NAME_MAX),
    goal: v.goal.slice(0, GOAL_MAX),
    criteria: normaliseCriteria(v.criteria),
    steps: str(v.steps).slice(0, STEPS_MAX),
    check: str(v.check).trim().slice(0, CHECK_MAX),
    maxPasses,
    freshEachPass: v.freshEachPass === true,
    engine: v.engine === "local" ? "local" : "claude",
    permission: v.permission === "full" ? "full" : "acceptEdits",
    status: STATUSES.includes(str(v.status)) ? (v.status as LoopStatus) : "idle",
    pass: typeof v.pass === "number" && Number.isFinite(v.pass) && v.pass >= 0 ? Math.floor(v.pass) : 0,
    passes: (Array.isArray(v.passes) ? v.passes : []).map(passFrom).filter((p): p is LoopPass => p !== null),
    unread: v.unread === true,
    createdAt,
    updatedAt: str(v.updatedAt) || createdAt,
  };
  if (typeof v.model === "string" && v.model.trim() !== "") loop.model = v.model.trim();
  if (typeof v.threadId === "string" && v.threadId !== "") loop.threadId = v.threadId;
  if (typeof v.note === "string" && v.note !== "") loop.note = v.note;
  if (loop.status === "running") {
    if (v.phase === "working") loop.phase = "working";
    else {
      // A check cannot outlive the page that ran it.
      loop.status = "stopped";
      loop.note = INTERRUPTED_DURING_CHECK;
    }
  }
  return loop;
}

/** The goals of a stored document; a missing or unreadable one gives none. */
export function loopsFromDocument(doc: unknown): Loop[] {
  if (!isObj(doc) || !Array.isArray(doc.loops)) return [];
  return doc.loops.map(loopFrom).filter((l): l is Loop => l !== null);
}

export type LoopsAction =
  | { type: "PUT"; loop: Loop }
  /** The form's fields; a running goal keeps its own until it ends. */
  | { type: "EDIT"; id: string; fields: LoopFields; now: string }
  | { type: "MARK_READ"; id: string }
  /** The goal starts again from pass 1 on a new thread. */
  | { type: "START"; id: string; threadId: string; now: string }
  /** The goal's check runs after a pass. */
  | { type: "CHECKING"; id: string }
  | { type: "RECORD_PASS"; id: string; pass: LoopPass }
  | { type: "NEXT_PASS"; id: string; pass: number }
  /** The goal ended; `seen` tells whether the user is looking at it. */
  | { type: "END"; id: string; status: LoopStatus; note: string; seen: boolean; now: string }
  | { type: "DELETE"; id: string }
  | { type: "DROP_PROJECT"; projectId: string };

type OneLoopAction = Extract<LoopsAction, { type: "EDIT" | "MARK_READ" | "START" | "CHECKING" | "RECORD_PASS" | "NEXT_PASS" | "END" }>;

/** The goal after one action aimed at it. */
export function loopStep(l: Loop, action: OneLoopAction): Loop {
  switch (action.type) {
    case "EDIT":
      return l.status === "running" ? l : applyLoopFields(l, action.fields, action.now);
    case "MARK_READ":
      return l.unread ? { ...l, unread: false } : l;
    case "START": {
      const next: Loop = {
        ...l,
        status: "running",
        phase: "working",
        pass: 1,
        passes: [],
        threadId: action.threadId,
        unread: false,
        updatedAt: action.now,
      };
      delete next.note;
      return next;
    }
    case "CHECKING":
      return { ...l, phase: "checking" };
    case "RECORD_PASS":
      return { ...l, passes: [...l.passes, action.pass], updatedAt: action.pass.at };
    case "NEXT_PASS":
      return { ...l, pass: action.pass, phase: "working" };
    case "END": {
      // A stop is the user's own doing; any other end waits to be read unless it was watched.
      const next: Loop = {
        ...l,
        status: action.status,
        note: action.note,
        unread: action.status !== "stopped" && !action.seen,
        updatedAt: action.now,
      };
      delete next.phase;
      return next;
    }
  }
}

export function loopsReducer(state: Loop[], action: LoopsAction): Loop[] {
  switch (action.type) {
    case "PUT":
      return [...state.filter((l) => l.id !== action.loop.id), action.loop];
    case "DELETE":
      return state.some((l) => l.id === action.id) ? state.filter((l) => l.id !== action.id) : state;
    case "DROP_PROJECT":
      return state.some((l) => l.projectId === action.projectId) ? state.filter((l) => l.projectId !== action.projectId) : state;
    default: {
      const i = state.findIndex((l) => l.id === action.id);
      if (i < 0) return state;
      const next = loopStep(state[i], action);
      if (next === state[i]) return state;
      const out = state.slice();
      out[i] = next;
      return out;
    }
  }
}

/** A goal's display name: its name, else the first line of its goal (cut to 45 characters and "…" past 48), else "New goal". */
export function loopDisplayName(loop: Pick<Loop, "name" | "goal">): string {
  const name = typeof loop.name === "string" ? loop.name.trim() : "";
  if (name) return name;
  const line = (typeof loop.goal === "string" ? loop.goal : "")
    .split("\n")
    .map((l) => l.trim())
    .find((l) => l !== "");
  if (!line) return "New goal";
  return line.length > 48 ? `${line.slice(0, 45)}…` : line;
}

/** When the goal counts as met, in one sentence. */
export function goodWhenLine(loop: Pick<Loop, "criteria" | "check">): string {
  const parts: string[] = [];
  const n = loop.criteria.length;
  if (n === 1) parts.push("its criterion is met");
  else if (n > 1) parts.push(`all ${n} criteria are met`);
  const check = loop.check.trim();
  if (check) parts.push(`\`${check}\` exits 0`);
  if (parts.length === 0) return "Good when the agent says the goal is met.";
  const onlyCheck = n === 0;
  return `Good when ${parts.join(" and ")}${onlyCheck ? " and the agent calls it done" : ""}.`;
}
