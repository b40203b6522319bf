// The Factory engine: runs each goal as passes of its own thread, reads the agent's closing block
// and the goal's check after every pass, sends the next pass with what still fails, and ends the
// goal passed, exhausted, failed or stopped. It holds no React; the provider wires it to the page.
import type { CommandRun } from "../../projects/commands";
import { createStore, type Store } from "../../state/store";
import type { Project } from "../../state/types";
import type { ProofItem, Thread, ThreadItem } from "../model/thread";
import {
  LOOPS_PER_PROJECT,
  applyLoopFields,
  loopDisplayName,
  loopsReducer,
  newLoop,
  type Loop,
  type LoopFields,
  type LoopPass,
  type LoopStatus,
  type LoopsAction,
} from "../model/loops";
import { loopPassPrompt, outcomeNote, parseLoopVerdict, passPassed, type PassEvaluation } from "../model/loopPasses";
import type { TurnOptions, CreateThreadOptions } from "./threadsEngine";

export const LOOP_GONE = "That loop no longer exists.";
export const LOOP_RUNNING = "This loop is already running.";
export const LOOP_NO_GOAL = "Give the loop a goal first.";
export const LOOP_NOT_STARTED = "The loop could not start.";
export const INTERRUPTED_DURING_PASS = "Interrupted — Halvex closed while this was running. Run it again to pick up.";
export const TRANSCRIPT_REMOVED = "This loop's transcript was removed.";
export const AGENT_UNFINISHED = "The agent stopped without finishing.";
const PROJECT_GONE = "That project was removed.";

/** What the Factory engine uses of the Workflows engine and the rest of the application. */
/** A notice for the notification feed about a pass's result (the feed's own entry, as plain data). */
export interface GoalNotice {
  id: string;
  icon: "check" | "refresh";
  tone: string;
  title: string;
  body: string;
}

export interface LoopsDeps {
  threads(): readonly Thread[];
  blockedReason(projectId: string): string | null;
  createThread(projectId: string, opts: CreateThreadOptions): Thread;
  send(threadId: string, text: string, opts: TurnOptions): Promise<string | null>;
  cancel(threadId: string): Promise<void>;
  deleteThread(threadId: string): void;
  appendItem(threadId: string, item: ThreadItem): void;
  project(projectId: string): Project | undefined;
  runCheck(folder: string, command: string): Promise<CommandRun>;
  /** Whether the Factory view of this goal's project is on screen in a focused window. */
  factoryOnScreen(loop: Loop): boolean;
  notify(note: GoalNotice): void;
  newId(prefix: string): string;
  now(): string;
}

export type LoopsStore = Store<Loop[], LoopsAction>;

export function createLoopsStore(initial: Loop[]): LoopsStore {
  return createStore(loopsReducer, initial);
}

function errorText(e: unknown): string {
  return typeof e === "string" ? e : e instanceof Error ? e.message : String(e);
}

function lastAssistantText(t: Thread): string {
  for (let i = t.items.length - 1; i >= 0; i--) {
    const item = t.items[i];
    if (item.kind === "assistant") return item.raw ?? item.text;
  }
  return "";
}

export class LoopsEngine {
  /** Goals whose pass was seen running (or was just sent) and are evaluated once it ends. */
  private readonly waiting = new Set<string>();
  private readonly evaluating = new Set<string>();
  /** Goals whose pass is being handed to the thread right now. */
  private readonly sending = new Set<string>();
  private readonly checkQueue = new Map<string, Promise<unknown>>();
  private firstLook = true;
  private viewed: string | null = null;
  private knownProjects: Set<string> | null = null;

  constructor(
    readonly store: LoopsStore,
    private readonly deps: LoopsDeps,
  ) {}

  get(id: string): Loop | undefined {
    return this.store.getState().find((l) => l.id === id);
  }

  private thread(id: string | undefined): Thread | undefined {
    return id ? this.deps.threads().find((t) => t.id === id) : undefined;
  }

  loopsFor(projectId: string): Loop[] {
    return this.store
      .getState()
      .filter((l) => l.projectId === projectId)
      .sort((a, b) => (a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : 0));
  }

  createLoop(projectId: string, fields: LoopFields = {}): Loop | null {
    if (this.store.getState().filter((l) => l.projectId === projectId).length >= LOOPS_PER_PROJECT) return null;
    const now = this.deps.now();
    const loop = applyLoopFields(newLoop(this.deps.newId("lp"), projectId, now), fields, now);
    this.store.dispatch({ type: "PUT", loop });
    return loop;
  }

  updateLoop(id: string, fields: LoopFields): void {
    this.store.dispatch({ type: "EDIT", id, fields, now: this.deps.now() });
  }

  deleteLoop(id: string): void {
    const loop = this.get(id);
    if (!loop) return;
    this.forget(id);
    if (loop.threadId) this.deps.deleteThread(loop.threadId);
    this.store.dispatch({ type: "DELETE", id });
  }

  markRead(id: string): void {
    this.store.dispatch({ type: "MARK_READ", id });
  }

  viewLoop(id: string | null): void {
    this.viewed = id;
  }

  private forget(id: string): void {
    this.waiting.delete(id);
    this.sending.delete(id);
  }

  private looking(loop: Loop): boolean {
    return this.viewed === loop.id && this.deps.factoryOnScreen(loop);
  }

  /** Starts the goal from pass 1 on a new thread; answers null or the sentence that stopped it. */
  async run(id: string): Promise<string | null> {
    const loop = this.get(id);
    if (!loop) return LOOP_GONE;
    if (loop.status === "running") return LOOP_RUNNING;
    if (loop.goal.trim() === "") return LOOP_NO_GOAL;
    const blocked = this.deps.blockedReason(loop.projectId);
    if (blocked) return blocked;
    if (loop.threadId) this.deps.deleteThread(loop.threadId);
    const thread = this.deps.createThread(loop.projectId, {
      loopId: loop.id,
      title: loopDisplayName(loop),
      model: loop.model,
      engine: loop.engine,
      permission: loop.permission,
    });
    this.forget(id);
    this.store.dispatch({ type: "START", id, threadId: thread.id, now: this.deps.now() });
    await this.sendPass(id, 1, null);
    const after = this.get(id);
    return after?.status === "failed" ? (after.note ?? LOOP_NOT_STARTED) : null;
  }

  private async sendPass(id: string, p: number, last: PassEvaluation | null): Promise<void> {
    const loop = this.get(id);
    if (!loop?.threadId) return;
    const threadId = loop.threadId;
    this.sending.add(id);
    this.waiting.add(id);
    let error: string | null;
    try {
      error = await this.deps.send(threadId, loopPassPrompt(loop, p, last), {
        display: `Pass ${p} of ${loop.maxPasses}`,
        fresh: p > 1 && loop.freshEachPass,
      });
    } catch (e) {
      error = errorText(e);
    } finally {
      this.sending.delete(id);
    }
    if (error === null) return;
    this.waiting.delete(id);
    const now = this.get(id);
    if (now?.status === "running" && now.threadId === threadId && now.pass === p) this.end(id, "failed", error);
  }

  stop(id: string): void {
    const loop = this.get(id);
    if (!loop || loop.status !== "running") return;
    this.forget(id);
    this.end(id, "stopped", `Stopped during pass ${loop.pass}.`);
    if (loop.threadId) void this.deps.cancel(loop.threadId).catch(() => undefined);
  }

  private end(id: string, status: LoopStatus, note: string): void {
    const before = this.get(id);
    if (!before) return;
    this.forget(id);
    const looking = this.looking(before);
    this.store.dispatch({ type: "END", id, status, note, seen: looking, now: this.deps.now() });
    if (before.status !== "running" || status === "stopped" || looking) return;
    const passed = status === "passed";
    const project = this.deps.project(before.projectId);
    this.deps.notify({
      id: `loop:${before.id}:${before.threadId ?? ""}:${status}`,
      icon: passed ? "check" : "refresh",
      tone: passed ? "success" : "danger",
      title: passed ? "Loop is good" : "Loop needs you",
      body: `${loopDisplayName(before)}${project ? ` · ${project.name}` : ""} — ${note}`,
    });
  }

  /** Looks at every running goal after the goals or the threads changed. */
  observe(): void {
    const first = this.firstLook;
    this.firstLook = false;
    for (const loop of this.store.getState()) {
      if (loop.status !== "running" || loop.phase !== "working" || !loop.threadId) continue;
      if (this.sending.has(loop.id) || this.evaluating.has(loop.id)) continue;
      const t = this.thread(loop.threadId);
      if (t?.status === "running") {
        this.waiting.add(loop.id);
        continue;
      }
      if (first) {
        this.end(loop.id, "stopped", INTERRUPTED_DURING_PASS);
        continue;
      }
      if (this.waiting.has(loop.id)) void this.evaluate(loop.id);
    }
  }

  private queueCheck(projectId: string, folder: string, command: string): Promise<CommandRun> {
    const previous = this.checkQueue.get(projectId) ?? Promise.resolve();
    const run = previous.then(() => this.deps.runCheck(folder, command));
    const settled = run.catch(() => undefined);
    this.checkQueue.set(projectId, settled);
    void settled.then(() => {
      if (this.checkQueue.get(projectId) === settled) this.checkQueue.delete(projectId);
    });
    return run;
  }

  private async evaluate(id: string): Promise<void> {
    const loop = this.get(id);
    if (!loop?.threadId) return;
    this.waiting.delete(id);
    this.evaluating.add(id);
    try {
      const t = this.thread(loop.threadId);
      if (!t) return this.end(id, "failed", TRANSCRIPT_REMOVED);
      if (t.status === "failed") return this.end(id, "failed", t.lastError || AGENT_UNFINISHED);
      const project = this.deps.project(loop.projectId);
      if (!project) return this.end(id, "failed", PROJECT_GONE);

      const verdict = parseLoopVerdict(lastAssistantText(t), loop.criteria.length);
      let checkOk: boolean | null = null;
      let checkOutput: string | undefined;
      let checkTimedOut = false;
      if (loop.check) {
        this.store.dispatch({ type: "CHECKING", id });
        const proof = await this.check(project, loop.check);
        checkOk = proof.ok;
        checkOutput = proof.output;
        checkTimedOut = proof.timedOut;
        this.deps.appendItem(loop.threadId, proof);
      }

      // A stop or a new run may have overtaken this evaluation.
      const now = this.get(id);
      if (!now || now.status !== "running" || now.threadId !== loop.threadId || now.pass !== loop.pass) return;

      const pass: LoopPass = { n: loop.pass, verdict: verdict.verdict, checkOk, met: verdict.met, at: this.deps.now() };
      if (verdict.reason) pass.reason = verdict.reason;
      const passed = passPassed(pass);
      this.store.dispatch({ type: "RECORD_PASS", id, pass });
      if (passed) return this.end(id, "passed", outcomeNote(pass, true));
      if (loop.pass < now.maxPasses) {
        const next = loop.pass + 1;
        this.store.dispatch({ type: "NEXT_PASS", id, pass: next });
        await this.sendPass(id, next, { pass, checkOutput, checkTimedOut });
        return;
      }
      this.end(id, "exhausted", outcomeNote(pass, false));
    } finally {
      this.evaluating.delete(id);
    }
  }

  private async check(project: Project, command: string): Promise<ProofItem> {
    const at = () => this.deps.now();
    try {
      const r = await this.queueCheck(project.id, project.path, command);
      return {
        id: this.deps.newId("ti"),
        at: at(),
        kind: "proof",
        ok: r?.ok === true,
        command,
        output: typeof r?.output === "string" ? r.output : "",
        durationMs: typeof r?.durationMs === "number" ? r.durationMs : 0,
        timedOut: r?.timedOut === true,
      };
    } catch (e) {
      return {
        id: this.deps.newId("ti"),
        at: at(),
        kind: "proof",
        ok: false,
        command,
        output: errorText(e),
        durationMs: 0,
        timedOut: false,
      };
    }
  }

  /** Drops the goals of projects that left a list seen before; the first list seen drops nothing. */
  syncProjects(ids: readonly string[]): void {
    const now = new Set(ids);
    const before = this.knownProjects;
    this.knownProjects = now;
    if (!before) return;
    for (const id of before) if (!now.has(id)) this.store.dispatch({ type: "DROP_PROJECT", projectId: id });
  }
}
