// What happens to a thread, one named action each: the user's edits, an agent turn from its
// start through its folded lines to its end, the project's check, and the stages of a staged run.
// Each case holds the decision that goes with the change (whether the run is still the thread's
// own, whether the user must be told, which status the thread takes), so the engine only says
// what happened. Times and ids come in the action; whether the user is looking at the thread is
// read by the caller as it acts.
import type { Leg, OrchestrationRun, Review } from "./roles";
import { endInterruptedRun } from "./roles";
import type { ProofItem, Thread, ThreadEngine, ThreadItem, ThreadPermission, ThreadStatus, UserItem } from "./thread";
import { appendItem, finishThreadRun, foldThreadLines, markInterrupted, titleFromText, type NewId, type RunOutcome } from "./transcript";
import { PROOF_FAILED } from "./turnRules";

export const THREAD_TITLE_MAX = 120;

/** The fields of a staged run that a stage sets outright. */
export type StagesPatch = Partial<Pick<OrchestrationRun, "phase" | "spec" | "rounds" | "escalations" | "reviewInconclusive">>;

/** An action on one thread, named by its `id`; a thread that is gone takes none. */
export type OneThreadAction =
  | { type: "RENAME_THREAD"; id: string; title: string }
  | { type: "SET_THREAD_PERMISSION"; id: string; permission: ThreadPermission }
  | { type: "SET_THREAD_MODEL"; id: string; model: string }
  | { type: "SET_THREAD_ORCHESTRATION"; id: string; choice: string }
  | { type: "SET_THREAD_ENGINE"; id: string; engine: ThreadEngine | undefined }
  | { type: "ADD_ITEM"; id: string; item: ThreadItem; now: string }
  /** An agent turn was handed to `runId`; `user` is the item to show, null when it is shown already. */
  | {
      type: "START_TURN";
      id: string;
      runId: string;
      permission: ThreadPermission;
      repair: boolean;
      user: UserItem | null;
      titleText: string;
      now: string;
    }
  /** Lines of one run that arrived together; a stage's turn keeps the session of its `role`. */
  | { type: "FOLD_LINES"; id: string; runId: string; role?: string; lines: readonly unknown[]; newId: NewId; now: string }
  /** The run's done event, or its failure to start. */
  | { type: "FINISH_RUN"; id: string; runId: string; end: RunOutcome; seen: boolean; roleTurn?: boolean; newId: NewId; now: string }
  /** A stop the run could not answer itself (none in flight, or its cancel failed). */
  | { type: "STOP_RUN"; id: string; runId: string | undefined; newId: NewId; now: string }
  /** The check ran after a turn; `repairAttempt` is the repair that follows, null when none does. */
  | { type: "RECORD_PROOF"; id: string; proof: ProofItem; repairAttempt: number | null; seen: boolean }
  /** The repair rounds ended with the check still failing. */
  | { type: "PROOF_FAILED"; id: string; seen: boolean; now: string }
  /** A routine's request was refused or failed to start. */
  | { type: "ROUTINE_FAILED"; id: string; error: string; seen: boolean; newId: NewId; now: string }
  /** A staged request begins: the user's words join the transcript and the thread reads as working. */
  | { type: "START_REQUEST"; id: string; user: UserItem; titleText: string; now: string }
  | { type: "BEGIN_STAGES"; id: string; run: OrchestrationRun }
  | { type: "UPDATE_STAGES"; id: string; patch: StagesPatch }
  | { type: "ADD_LEG"; id: string; leg: Leg }
  | { type: "ADD_REVIEW"; id: string; review: Review }
  /** The proof gate is checking the builder's work. */
  | { type: "STAGE_CHECKING"; id: string }
  | { type: "AWAIT_APPROVAL"; id: string; seen: boolean; now: string }
  | { type: "APPROVAL_ANSWERED"; id: string; yes: boolean; now: string }
  /** Between stages the thread keeps reading as working. */
  | { type: "KEEP_WORKING"; id: string }
  /** The staged run broke off with an error. */
  | { type: "STAGES_CRASHED"; id: string; error: string; now: string }
  /** The staged run ended; `rested` is the status its last stage turn left. */
  | {
      type: "END_STAGES";
      id: string;
      status: "done" | "failed" | "stopped";
      note: string;
      rested: ThreadStatus;
      seen: boolean;
      now: string;
    };

/** An action on every thread at once. */
export type AllThreadsAction =
  /** After a restart: the threads that were running at load (with their run) and the runs still in flight. */
  | { type: "MARK_INTERRUPTED"; atLoad: readonly { id: string; runId?: string }[]; active: readonly string[]; newId: NewId; now: string }
  /** No staged run outlives the page that drove it. */
  | { type: "END_INTERRUPTED_STAGES"; note: string; now: string };

export type ThreadAction = OneThreadAction | AllThreadsAction;

function withoutLastError(t: Thread): Thread {
  const next = { ...t };
  delete next.lastError;
  return next;
}

/** The user's words opened the conversation: the title comes from them unless the user named it. */
function titled(next: Thread, before: Thread, titleText: string): Thread {
  if (!before.titleCustom && !before.items.some((i) => i.kind === "user")) next.title = titleFromText(titleText);
  return next;
}

function mapStages(t: Thread, fn: (run: OrchestrationRun) => OrchestrationRun): Thread {
  if (!t.orchestration) return t;
  const run = t.orchestration as unknown as OrchestrationRun;
  const next = fn(run);
  return next === run ? t : { ...t, orchestration: next as never };
}

/** The thread after one action aimed at it. */
export function threadStep(t: Thread, action: OneThreadAction): Thread {
  switch (action.type) {
    case "RENAME_THREAD": {
      const title = action.title.trim();
      return title ? { ...t, title: title.slice(0, THREAD_TITLE_MAX), titleCustom: true } : t;
    }
    case "SET_THREAD_PERMISSION":
      return { ...t, permission: action.permission };
    case "SET_THREAD_MODEL": {
      const next: Thread = { ...t, model: action.model };
      if (!action.model) delete next.model;
      return next;
    }
    case "SET_THREAD_ORCHESTRATION":
      return { ...t, orchestrationChoice: action.choice };
    case "SET_THREAD_ENGINE": {
      if ((t.engine ?? "claude") === (action.engine ?? "claude")) return t;
      // Another engine knows neither the model nor the sessions of the one before.
      const next: Thread = { ...t, engine: action.engine };
      if (!action.engine) delete next.engine;
      delete next.model;
      delete next.sessionId;
      delete next.sessionByRole;
      return next;
    }
    case "ADD_ITEM":
      return { ...t, items: appendItem(t.items, action.item), updatedAt: action.now };
    case "START_TURN": {
      const next = withoutLastError({
        ...t,
        status: "running",
        runId: action.runId,
        runPermission: action.permission,
        // Only an automatic repair keeps counting; any other turn starts the count again.
        repairAttempts: action.repair ? (t.repairAttempts ?? 0) : 0,
        unread: false,
        updatedAt: action.now,
      });
      if (action.user) next.items = appendItem(t.items, action.user);
      return titled(next, t, action.titleText);
    }
    case "FOLD_LINES": {
      // Lines of a run the thread has moved on from are dropped.
      if (t.runId !== action.runId) return t;
      const role = action.role;
      if (!role) return foldThreadLines(t, action.lines, action.newId, action.now);
      // A role keeps its own CLI session; the thread's plain session stays as it was.
      const folded = foldThreadLines({ ...t, sessionId: t.sessionByRole?.[role] }, action.lines, action.newId, action.now);
      const roleSession = folded.sessionId;
      const next: Thread = { ...folded, sessionId: t.sessionId };
      if (next.sessionId === undefined) delete next.sessionId;
      if (roleSession && roleSession !== t.sessionByRole?.[role]) next.sessionByRole = { ...t.sessionByRole, [role]: roleSession };
      return next;
    }
    case "FINISH_RUN":
      if (t.runId !== action.runId) return t;
      return finishThreadRun(t, action.end, action.seen, action.newId, action.now, { roleTurn: action.roleTurn });
    case "STOP_RUN":
      if (t.status !== "running" || t.runId !== action.runId) return t;
      return finishThreadRun(t, { cancelled: true }, true, action.newId, action.now);
    case "RECORD_PROOF": {
      const proof = action.proof;
      const next: Thread = { ...t, items: appendItem(t.items, proof), updatedAt: proof.at };
      // A failed check fails the thread unless a repair follows or a plan still waits for the user.
      if (!proof.ok && action.repairAttempt === null && t.status !== "awaiting_approval") {
        next.status = "failed";
        next.lastError = PROOF_FAILED;
      }
      if (action.repairAttempt !== null) next.repairAttempts = action.repairAttempt;
      else next.unread = t.unread || !action.seen;
      return next;
    }
    case "PROOF_FAILED":
      return { ...t, status: "failed", lastError: PROOF_FAILED, unread: t.unread || !action.seen, updatedAt: action.now };
    case "ROUTINE_FAILED":
      // A thread that failed on its own has said why; else the routine's reason ends its run.
      return t.status === "failed"
        ? { ...t, unread: t.unread || !action.seen }
        : finishThreadRun(t, { ok: false, error: action.error }, false, action.newId, action.now);
    case "START_REQUEST": {
      const next = withoutLastError({
        ...t,
        items: appendItem(t.items, action.user),
        status: "running",
        unread: false,
        updatedAt: action.now,
      });
      return titled(next, t, action.titleText);
    }
    case "BEGIN_STAGES":
      return { ...t, orchestration: action.run as never };
    case "UPDATE_STAGES":
      return mapStages(t, (r) => ({ ...r, ...action.patch }));
    case "ADD_LEG":
      return mapStages(t, (r) => ({ ...r, legs: [...r.legs, action.leg] }));
    case "ADD_REVIEW":
      return mapStages(t, (r) => ({ ...r, reviews: [...r.reviews, action.review] }));
    case "STAGE_CHECKING":
      return mapStages(t, (r) => (r.phase === "building" || r.phase === "fixing" ? { ...r, phase: "checking" } : r));
    case "AWAIT_APPROVAL":
      return { ...t, status: "awaiting_approval", unread: t.unread || !action.seen, updatedAt: action.now };
    case "APPROVAL_ANSWERED":
      return { ...t, status: action.yes ? "running" : "idle", updatedAt: action.now };
    case "KEEP_WORKING":
      return t.status === "running" ? t : { ...t, status: "running" };
    case "STAGES_CRASHED":
      return t.status === "running" ? { ...t, status: "failed", lastError: action.error, updatedAt: action.now } : t;
    case "END_STAGES": {
      const { status, note, now } = action;
      const ended = mapStages(t, (r) => (r.endedAt ? r : { ...r, phase: status, note, endedAt: now }));
      if (status === "failed") return { ...ended, status: "failed", lastError: note, unread: t.unread || !action.seen, updatedAt: now };
      if (status === "stopped") return ended.status === "idle" ? ended : { ...ended, status: "idle", updatedAt: now };
      // Done: a thread no turn is running in rests as its last stage turn left it.
      return ended.status === "running" && !ended.runId ? { ...ended, status: action.rested } : ended;
    }
  }
}

function mapEach(threads: Thread[], fn: (t: Thread) => Thread): Thread[] {
  let changed = false;
  const out = threads.map((t) => {
    const next = fn(t);
    if (next !== t) changed = true;
    return next;
  });
  return changed ? out : threads;
}

/** The threads after an action; the same list when nothing changed. */
export function threadsAfter(threads: Thread[], action: ThreadAction): Thread[] {
  switch (action.type) {
    case "MARK_INTERRUPTED": {
      const runAtLoad = new Map(action.atLoad.map((r) => [r.id, r.runId]));
      // A thread that started another run since the load is known to be live.
      return mapEach(threads, (t) =>
        runAtLoad.has(t.id) && runAtLoad.get(t.id) === t.runId ? markInterrupted(t, action.active, action.newId, action.now) : t,
      );
    }
    case "END_INTERRUPTED_STAGES":
      return mapEach(threads, (t) => endInterruptedRun(t, action.note, action.now));
    default:
      return mapEach(threads, (t) => (t.id === action.id ? threadStep(t, action) : t));
  }
}
