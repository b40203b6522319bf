// The Workflows engine: starts agent turns through `thread_run`, folds their events into the
// threads, runs the project's check after turns that edited files and repairs automatically,
// keeps the daily budget, fires routines and reconciles with the runs still in flight after a
// restart. It holds no React; the provider wires it to the page.
import { makeId } from "../../state/ids";
import type { Project } from "../../state/types";
import { getGitChanges, runProjectCheck } from "../../projects/commands";
import { activeThreads, cancelThread, onThreadEvents, runThread, type ThreadEvent } from "../commands/threadRuns";
import type { AiMachine } from "../model/machines";
import { machineModelOptions } from "../model/modelOptions";
import type { ProofItem, Thread, ThreadEngine, ThreadPermission, UserItem } from "../model/thread";
import { localDateKey, type WorkflowsState } from "../model/threadsState";
import { lineCost, lineHasEdits, localHistory, MESSAGE_MAX, trimForDisplay } from "../model/transcript";
import {
  NO_MACHINE,
  PROJECT_REMOVED,
  STILL_WORKING,
  budgetCap,
  budgetReached,
  budgetSentence,
  composePrompt,
  engineOfRole,
  reasoningNote,
  repairDisplay,
  repairPrompt,
  runIdFor,
  shouldRepair,
  type RoleModel,
} from "../model/turnRules";
import type { WorkflowsStore } from "./store";

/** What the engine reads of the rest of the application, always as it is now. */
export interface EngineApp {
  projects(): readonly Project[];
  machine(): AiMachine | null;
  /** Whether the user is looking at this thread right now. */
  onScreen(thread: Thread): boolean;
}

export interface TurnOptions {
  role?: RoleModel;
  roleName?: string;
  permission?: ThreadPermission;
  /** What the user item shows instead of the prompt. */
  display?: string;
  /** Extra blocks put before the message. */
  context?: readonly string[];
  noSummaryContract?: boolean;
  /** Start a new CLI session instead of resuming. */
  fresh?: boolean;
  /** The user item is already in the transcript. */
  userShown?: boolean;
  /** An automatic repair turn keeps the repair count. */
  repair?: boolean;
}

export interface CreateThreadOptions {
  agentId?: string;
  routineId?: string;
  loopId?: string;
  engine?: ThreadEngine;
  title?: string;
  model?: string;
  permission?: ThreadPermission;
  orchestration?: string;
}

interface RunEntry {
  threadId: string;
  roleName?: string;
}

const WAIT_POLL_MS = 250;
const WAIT_LIMIT_MS = 45 * 60_000;

function errorText(e: unknown): string {
  return typeof e === "string" ? e : e instanceof Error ? e.message : String(e);
}

export class ThreadsEngine {
  private readonly runs = new Map<string, RunEntry>();
  private readonly editedRuns = new Set<string>();
  private readonly repairing = new Set<string>();
  private readonly builderRoles = new Map<string, RoleModel>();
  /** One check at a time per project; the next waits for the one before it. */
  private readonly checkQueue = new Map<string, Promise<void>>();
  private readonly checksPending = new Map<string, number>();
  private runCounter = 0;
  private unlisten: (() => void) | null = null;
  private disposed = false;
  private knownProjects: Set<string> | null = null;
  /** Told of every cancel, before the run itself is stopped. */
  onCancel: ((threadId: string) => void) | null = null;

  constructor(
    private readonly store: WorkflowsStore,
    private readonly app: EngineApp,
  ) {}

  private get state(): WorkflowsState {
    return this.store.getState();
  }

  thread(id: string): Thread | undefined {
    return this.state.threads.find((t) => t.id === id);
  }

  private project(id: string): Project | undefined {
    return this.app.projects().find((p) => p.id === id);
  }

  /** Whether the user is looking at the thread now; a thread that is gone is not seen. */
  private seen(id: string): boolean {
    const t = this.thread(id);
    return !!t && this.app.onScreen(t);
  }

  /** Follows the runs' events; the first time, forgets runs that ended while the page was away. */
  async start(): Promise<void> {
    // Only what was running when the page loaded is checked: a turn started since is known to be live.
    const atMount = new Map<string, string | undefined>();
    for (const t of this.state.threads) {
      if (t.status !== "running") continue;
      atMount.set(t.id, t.runId);
      if (t.runId) this.runs.set(t.runId, { threadId: t.id });
    }
    const unlisten = await onThreadEvents((events) => this.onEvents(events));
    if (this.disposed) {
      unlisten();
      return;
    }
    this.unlisten = unlisten;
    let active: string[];
    try {
      const answer = await activeThreads();
      active = Array.isArray(answer) ? answer : [];
    } catch {
      active = [];
    }
    if (this.disposed) return;
    for (const runId of atMount.values()) if (runId && !active.includes(runId)) this.runs.delete(runId);
    const now = new Date().toISOString();
    this.store.dispatch({
      type: "MARK_INTERRUPTED",
      atLoad: [...atMount].map(([id, runId]) => ({ id, runId })),
      active,
      newId: makeId,
      now,
    });
  }

  dispose(): void {
    this.disposed = true;
    this.unlisten?.();
    this.unlisten = null;
  }

  spentToday(projectId: string): number {
    const v = this.state.ledger[projectId]?.[localDateKey()];
    return typeof v === "number" && Number.isFinite(v) ? v : 0;
  }

  private budgetReachedFor(projectId: string): boolean {
    return budgetReached(this.state.prefs[projectId]?.dailyBudgetUsd, this.spentToday(projectId));
  }

  blockedReason(projectId: string): string | null {
    const project = this.project(projectId);
    if (!project) return PROJECT_REMOVED;
    const cap = budgetCap(this.state.prefs[projectId]?.dailyBudgetUsd);
    if (cap !== null && this.spentToday(projectId) >= cap) return budgetSentence(project.name, cap);
    return null;
  }

  createThread(projectId: string, opts: CreateThreadOptions = {}): Thread {
    const agent = opts.agentId ? this.state.agents.find((a) => a.id === opts.agentId) : undefined;
    const now = new Date().toISOString();
    const title = opts.title?.trim() ?? "";
    const thread: Thread = {
      id: makeId("th"),
      projectId,
      title: title || "New thread",
      permission: opts.permission ?? agent?.permission ?? "acceptEdits",
      status: "idle",
      items: [],
      unread: false,
      usage: { inputTokens: 0, outputTokens: 0, costUsd: 0, turns: 0 },
      createdAt: now,
      updatedAt: now,
    };
    if (title) thread.titleCustom = true;
    if (opts.agentId) thread.agentId = opts.agentId;
    if (opts.routineId) thread.routineId = opts.routineId;
    if (opts.loopId) thread.loopId = opts.loopId;
    const engine = opts.engine ?? agent?.engine;
    if (engine) thread.engine = engine;
    const model = opts.model ?? (typeof agent?.model === "string" ? agent.model : undefined);
    if (model) thread.model = model;
    const orchestration = opts.orchestration ?? agent?.orchestration;
    if (orchestration) thread.orchestrationChoice = orchestration;
    this.store.dispatch({ type: "PUT_THREAD", thread });
    if (!opts.routineId && !opts.loopId)
      this.store.dispatch({ type: "SELECT_THREAD", scope: opts.agentId ? `agent:${opts.agentId}` : projectId, id: thread.id });
    return thread;
  }

  private threadRunning(threadId: string): boolean {
    for (const r of this.runs.values()) if (r.threadId === threadId) return true;
    return false;
  }

  /** One agent turn; answers null once it started, else the sentence that refused it. */
  async send(threadId: string, text: string, opts: TurnOptions = {}): Promise<string | null> {
    if (text.trim() === "") return "Write a message first.";
    const thread = this.thread(threadId);
    if (!thread) return "That thread no longer exists.";
    if (this.threadRunning(threadId) || (!opts.roleName && thread.status === "running")) return STILL_WORKING;
    const project = this.project(thread.projectId);
    if (!project) return PROJECT_REMOVED;
    const blocked = this.blockedReason(thread.projectId);
    if (blocked) return blocked;

    const permission = opts.permission ?? thread.permission;
    const engine: ThreadEngine = opts.role ? engineOfRole(opts.role) : (thread.engine ?? "claude");
    const machine = this.app.machine();
    if (engine === "local" && !machine) return NO_MACHINE;
    const runId = runIdFor(thread.id, Date.now(), ++this.runCounter);
    const session = opts.roleName ? thread.sessionByRole?.[opts.roleName] : thread.sessionId;
    const resumeId = opts.fresh ? undefined : session;
    const resuming = engine === "claude" && !!resumeId;
    const agent = thread.agentId ? this.state.agents.find((a) => a.id === thread.agentId) : undefined;
    const agentModel = typeof agent?.model === "string" ? agent.model : undefined;
    const model =
      (opts.role
        ? opts.role.model || (engine === "local" ? machine?.model : undefined)
        : engine === "local"
          ? thread.model || machine?.model
          : thread.model || agentModel) || undefined;
    const prompt = composePrompt({
      text,
      resuming,
      agent,
      brain: this.state.prefs[thread.projectId]?.brain,
      contract: !thread.loopId && !opts.noSummaryContract,
      note: reasoningNote(engine, model, opts.role?.effort),
      context: opts.context,
    });

    const shown = trimForDisplay(opts.display ?? text, MESSAGE_MAX);
    this.runs.set(runId, { threadId, roleName: opts.roleName });
    const now = new Date().toISOString();
    const user: UserItem | null = opts.userShown ? null : { id: makeId("ti"), at: now, kind: "user", text: shown };
    this.store.dispatch({
      type: "START_TURN",
      id: threadId,
      runId,
      permission,
      repair: !!opts.repair,
      user,
      titleText: opts.display ?? text,
      now,
    });

    try {
      await runThread({
        runId,
        cwd: project.path,
        prompt,
        resume: resuming ? resumeId : null,
        model: model ?? null,
        effort: engine === "claude" ? (opts.role?.effort ?? null) : null,
        token: engine === "local" ? machine?.token || null : null,
        endpoint: engine === "local" ? (machine?.endpoint ?? null) : null,
        // The role's reasoning choice is merged over what the machine keeps for this model, so a
        // stage's effort and thinking settings reach the model server.
        modelOptions: engine === "local" ? machineModelOptions(machine, model, opts.role?.effort, opts.role?.thinking) : null,
        permission,
        engine,
        history: engine === "local" ? (opts.roleName && opts.roleName !== "builder" ? [] : localHistory(thread)) : null,
        checkCommand: project.checkCommand?.trim() || null,
      });
      return null;
    } catch (e) {
      const error = errorText(e);
      this.runs.delete(runId);
      const at = new Date().toISOString();
      this.store.dispatch({ type: "FINISH_RUN", id: threadId, runId, end: { ok: false, error }, seen: true, newId: makeId, now: at });
      return error;
    }
  }

  /** Events in their order; consecutive lines of one run are folded in one step. */
  private onEvents(events: ThreadEvent[]): void {
    for (let i = 0; i < events.length;) {
      const e = events[i];
      if (e.kind !== "line") {
        this.onDone(e);
        i++;
        continue;
      }
      let end = i + 1;
      while (end < events.length && events[end].kind === "line" && events[end].runId === e.runId) end++;
      this.onLines(
        e.runId,
        events.slice(i, end).map((x) => x.line),
      );
      i = end;
    }
  }

  private onLines(runId: string, lines: ThreadEvent["line"][]): void {
    const entry = this.runs.get(runId);
    if (!entry) return;
    const { threadId, roleName } = entry;
    if (lines.some(lineHasEdits)) this.editedRuns.add(runId);
    const now = new Date().toISOString();
    this.store.dispatch({ type: "FOLD_LINES", id: threadId, runId, role: roleName, lines, newId: makeId, now });
    for (const line of lines) {
      const usd = lineCost(line);
      const t = this.thread(threadId);
      if (usd > 0 && t) this.store.dispatch({ type: "SPEND", projectId: t.projectId, usd, day: localDateKey() });
    }
  }

  private onDone(e: ThreadEvent): void {
    const entry = this.runs.get(e.runId);
    if (!entry) return;
    const { threadId, roleName } = entry;
    this.runs.delete(e.runId);
    const edited = this.editedRuns.delete(e.runId);
    const now = new Date().toISOString();
    const roleTurn = !!roleName && roleName !== "builder";
    this.store.dispatch({
      type: "FINISH_RUN",
      id: threadId,
      runId: e.runId,
      end: e,
      seen: this.seen(threadId),
      roleTurn,
      newId: makeId,
      now,
    });
    const t = this.thread(threadId);
    if (!t || t.loopId) return;
    if (e.ok && edited && this.state.prefs[t.projectId]?.proofOnFinish !== false) {
      void this.runProof(threadId, true);
    } else if (e.ok && !edited && (t.repairAttempts ?? 0) > 0 && t.status === "idle" && this.newestProof(t)?.ok === false) {
      this.failProof(threadId);
    }
  }

  private newestProof(t: Thread): ProofItem | undefined {
    for (let i = t.items.length - 1; i >= 0; i--) {
      const item = t.items[i];
      if (item.kind === "proof") return item;
    }
    return undefined;
  }

  private failProof(threadId: string): void {
    const now = new Date().toISOString();
    this.store.dispatch({ type: "PROOF_FAILED", id: threadId, seen: this.seen(threadId), now });
  }

  /** Whether a check of this project is running or waiting. */
  checkBusy(projectId: string): boolean {
    return (this.checksPending.get(projectId) ?? 0) > 0;
  }

  /** Runs the project's check for a thread; after a failure, maybe an automatic repair turn. */
  runProof(threadId: string, allowRepair: boolean): Promise<void> {
    const thread = this.thread(threadId);
    const project = thread && this.project(thread.projectId);
    const command = project?.checkCommand?.trim() ?? "";
    if (!thread || !project || command === "") return Promise.resolve();
    const turns = thread.usage.turns;
    const projectId = project.id;
    this.checksPending.set(projectId, (this.checksPending.get(projectId) ?? 0) + 1);
    const previous = this.checkQueue.get(projectId) ?? Promise.resolve();
    const run = previous.then(async () => {
      const stale = () => {
        const t = this.thread(threadId);
        return !t || t.status === "running" || t.usage.turns !== turns;
      };
      try {
        // A thread that moved on while waiting gets its own check after its new turn.
        if (stale()) return;
        const proof = await this.check(project.path, command);
        if (stale()) return;
        await this.applyProof(threadId, proof, allowRepair);
      } finally {
        const left = (this.checksPending.get(projectId) ?? 1) - 1;
        if (left > 0) this.checksPending.set(projectId, left);
        else this.checksPending.delete(projectId);
      }
    });
    const settled = run.catch(() => undefined);
    this.checkQueue.set(projectId, settled);
    void settled.then(() => {
      if (this.checkQueue.get(projectId) === settled) this.checkQueue.delete(projectId);
    });
    return settled;
  }

  private async check(folder: string, command: string): Promise<ProofItem> {
    const at = () => new Date().toISOString();
    try {
      const r = (await runProjectCheck(folder, command)) as unknown as Record<string, unknown>;
      return {
        id: makeId("ti"),
        at: at(),
        kind: "proof",
        ok: r?.ok === true,
        command,
        output: typeof r?.output === "string" ? r.output : "",
        durationMs: typeof r?.durationMs === "number" ? r.durationMs : 0,
        timedOut: r?.timedOut === true,
      };
    } catch (e) {
      return { id: makeId("ti"), at: at(), kind: "proof", ok: false, command, output: errorText(e), durationMs: 0, timedOut: false };
    }
  }

  private async applyProof(threadId: string, proof: ProofItem, allowRepair: boolean): Promise<void> {
    const t = this.thread(threadId)!;
    const repair = shouldRepair({
      allowRepair,
      passed: proof.ok,
      stale: false,
      factory: !!t.loopId,
      status: t.status,
      attempts: t.repairAttempts ?? 0,
      budgetReached: this.budgetReachedFor(t.projectId),
    });
    const attempt = (t.repairAttempts ?? 0) + 1;
    this.store.dispatch({
      type: "RECORD_PROOF",
      id: threadId,
      proof,
      repairAttempt: repair ? attempt : null,
      seen: this.app.onScreen(t),
    });
    if (!repair) return;
    const role = this.builderRoles.get(threadId);
    this.repairing.add(threadId);
    try {
      const error = await this.send(threadId, repairPrompt(attempt, proof.command, proof.output, proof.timedOut), {
        display: repairDisplay(attempt, proof.command),
        repair: true,
        ...(role ? { role, roleName: "builder" } : {}),
      });
      if (error && this.thread(threadId)?.status !== "running") this.failProof(threadId);
    } finally {
      this.repairing.delete(threadId);
    }
  }

  /** Stops a thread's run; without a run in flight the thread is finished at once. */
  async cancel(threadId: string): Promise<void> {
    // A staged run stops between its stages, and a pending approval is answered no.
    this.onCancel?.(threadId);
    const thread = this.thread(threadId);
    if (!thread || thread.status !== "running") return;
    const runId = thread.runId;
    let stopping = false;
    if (runId) {
      try {
        stopping = (await cancelThread(runId)) === true;
      } catch {
        stopping = false;
      }
    }
    if (stopping) return;
    if (runId) this.runs.delete(runId);
    const now = new Date().toISOString();
    this.store.dispatch({ type: "STOP_RUN", id: threadId, runId, newId: makeId, now });
  }

  deleteThread(threadId: string): void {
    void this.cancel(threadId);
    this.store.dispatch({ type: "DELETE_THREAD", id: threadId });
  }

  /** Keeps the builder's model for the automatic repairs of a staged run. */
  rememberBuilder(threadId: string, role: RoleModel | null): void {
    if (role) this.builderRoles.set(threadId, role);
    else this.builderRoles.delete(threadId);
  }

  /** Resolves with the thread once it rests (no run, no repair, no check of its project), or null when it is gone. */
  async waitForIdle(threadId: string): Promise<Thread | null> {
    const deadline = Date.now() + WAIT_LIMIT_MS;
    for (;;) {
      const t = this.thread(threadId);
      if (!t) return null;
      const resting =
        t.status !== "running" && !this.threadRunning(threadId) && !this.repairing.has(threadId) && !this.checkBusy(t.projectId);
      if (resting || Date.now() >= deadline) return t;
      await this.nextChange(WAIT_POLL_MS);
    }
  }

  /**
   * Resolves at the store's next change, or after `ms` for what changes outside it. Waking on the
   * change itself ends a staged request in the same turn as its last leg, so the thread never
   * shows itself at rest while the request still holds it.
   */
  private nextChange(ms: number): Promise<void> {
    return new Promise((resolve) => {
      const done = () => {
        clearTimeout(timer);
        unsubscribe();
        resolve();
      };
      const timer = setTimeout(done, ms);
      const unsubscribe = this.store.subscribe(done);
    });
  }

  /** The project's current diff against HEAD, with the untracked files named after it. */
  async reviewDiff(folder: string): Promise<string> {
    try {
      const run = (await runProjectCheck(folder, "git --no-pager diff HEAD", 120)) as unknown as Record<string, unknown>;
      let text = (typeof run?.output === "string" ? run.output : "").trim();
      const changes = await getGitChanges(folder);
      const untracked = (changes?.changes ?? []).filter((c) => c.index === "?" && c.worktree === "?").map((c) => c.path);
      if (untracked.length > 0)
        text += `\n\n(New files, not in the diff above — read them yourself if you need to:\n${untracked.slice(0, 40).join("\n")}\n)`;
      return text;
    } catch (e) {
      return `(Halvex could not produce a diff: ${errorText(e)})`;
    }
  }

  /**
   * Drops the data of projects that left the list. Only ids seen in an earlier list count: the
   * first list seen may be one loaded without its projects, and must never wipe anything.
   */
  syncProjects(ids: readonly string[]): void {
    const now = new Set(ids);
    const before = this.knownProjects;
    this.knownProjects = now;
    if (!before) return;
    for (const id of before) {
      if (now.has(id)) continue;
      for (const t of this.state.threads) if (t.projectId === id && t.status === "running") void this.cancel(t.id).catch(() => undefined);
      this.store.dispatch({ type: "DROP_PROJECT", projectId: id });
    }
  }
}
