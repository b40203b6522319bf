// The staged run of a request: classify it, then run the stages its level calls for as turns of
// the same thread — an architect's plan, the user's approval, the builder (who may
// escalate a design question back to the architect) and a reviewer who can send it back for a
// fix round. Every stage is an ordinary agent turn; this module only decides what comes next.
import type { Project } from "../../state/types";
import {
  LEVEL_PLANS,
  classifyRequest,
  forcedClassification,
  isLevel,
  mergeClassification,
  CONFIDENT,
  type Classification,
  type LevelChoice,
} from "../model/classification";
import type { AiMachine } from "../model/machines";
import { baseRoleModel, roleModelFor, type Leg, type OrchestrationRun, type Phase, type RoleModel, type RoleName } from "../model/roles";
import {
  BUILDER_ROLE_BLOCK,
  SPEC_SECTIONS,
  architectPrompt,
  builderPrompt,
  decisionPrompt,
  escalationPrompt,
  fixPrompt,
  reviewPacket,
  specCompletionPrompt,
  withContinuation,
} from "../model/stagePrompts";
import { missingSections, parseEscalation, parseReview, parseSpec } from "../model/stageReplies";
import type { NoticeItem, Thread, ThreadPermission, UserItem } from "../model/thread";
import type { WorkflowAgent } from "../model/threadsState";
import type { StagesPatch, ThreadAction } from "../model/threadActions";
import { MESSAGE_MAX, trimForDisplay } from "../model/transcript";
import { PROJECT_REMOVED, STILL_WORKING } from "../model/turnRules";
import type { TurnOptions } from "./threadsEngine";

export const LOCAL_BUILD_WHY = "A frontier planner and reviewer are required for local implementation.";
export const NO_SPEC_NOTICE =
  "The architect finished without producing a specification, so the build was not started. Send the request again, or force a Normal run to have the builder do it directly.";
export const NO_SPEC = "No specification.";
export const APPROVAL_NOTICE = "This is high-risk work. Read the specification above, then approve it to have the builder carry it out.";
export const NOT_APPROVED = "You did not approve the specification.";
export const TOO_MANY_ESCALATIONS =
  "The builder needed more than two architectural decisions. Review the plan and restart with a fuller specification.";
export const INCONCLUSIVE_NOTICE =
  "The reviewer never reached a verdict, so this change has not actually been reviewed. Read the diff yourself.";
export const INCONCLUSIVE = "Review inconclusive. Read the diff and review notes.";
export const UNRESOLVED = "Review unresolved after the allowed revision rounds.";
export const STOPPED = "Stopped.";
const SPEC_MAX = 12_000;
const MAX_ESCALATIONS = 2;
const APPROVAL_POLL_MS = 1_000;
const CHECK_POLL_MS = 250;

/** What the stage machine uses of the Workflows engine, injected so it can be driven by a script. */
export interface StageDeps {
  thread(id: string): Thread | undefined;
  agent(id: string | undefined): WorkflowAgent | undefined;
  project(id: string): Project | undefined;
  machine(): AiMachine | null;
  blockedReason(projectId: string): string | null;
  runTurn(threadId: string, text: string, opts: TurnOptions): Promise<string | null>;
  waitForIdle(threadId: string): Promise<Thread | null>;
  /** Whether the project's check is running or waiting (the proof gate after a builder's turn). */
  checkBusy(projectId: string): boolean;
  reviewDiff(folder: string): Promise<string>;
  classifyWithModel(role: RoleModel, text: string): Promise<Classification | null>;
  /** Applies a change to the threads; the decisions it carries live in the reducer. */
  dispatch(action: ThreadAction): void;
  rememberBuilder(threadId: string, role: RoleModel | null): void;
  onScreen(t: Thread): boolean;
  newId(prefix: string): string;
  now(): string;
}

type LegResult = { text: string } | { end: "failed" | "stopped"; note: string; error?: string };
class RunEnd {
  constructor(
    readonly status: "done" | "failed" | "stopped",
    readonly note: string,
    readonly error: string | null = null,
  ) {}
}

function errorText(e: unknown): string {
  return typeof e === "string" ? e : e instanceof Error ? e.message : String(e);
}

function lastAssistant(t: Thread): { id: string; text: string } | null {
  for (let i = t.items.length - 1; i >= 0; i--) {
    const item = t.items[i];
    if (item.kind === "assistant") return { id: item.id, text: item.raw ?? item.text };
  }
  return null;
}

/** The classification of a request: the user's level, or the heuristic asking the model when unsure. */
export async function classifyFor(
  choice: LevelChoice,
  text: string,
  roles: Record<"classifier" | "architect" | "builder", RoleModel>,
  classifyWithModel: StageDeps["classifyWithModel"],
): Promise<Classification> {
  if (choice !== "auto") return forcedClassification(choice, text);
  const heuristic = classifyRequest(text);
  const merged =
    heuristic.confidence < CONFIDENT ? mergeClassification(heuristic, await classifyWithModel(roles.classifier, text)) : heuristic;
  if (merged.level === "normal" && roles.builder.provider === "machine" && roles.architect.provider === "claude")
    return { ...merged, level: "complex", reasoningRequired: true, needsArchitect: true, needsReview: true, why: LOCAL_BUILD_WHY };
  return merged;
}

export class Orchestrator {
  private readonly running = new Set<string>();
  private readonly stops = new Set<string>();
  private readonly approvals = new Map<string, (yes: boolean) => void>();
  /** How the thread's last stage turn left it, restored when the run ends done. */
  private readonly rested = new Map<string, Thread["status"]>();

  constructor(private readonly deps: StageDeps) {}

  isRunning(threadId: string): boolean {
    return this.running.has(threadId);
  }

  /** Asks a running staged run to stop; a pending approval is answered no. */
  requestStop(threadId: string): void {
    if (!this.running.has(threadId)) return;
    this.stops.add(threadId);
    this.approvals.get(threadId)?.(false);
  }

  /** Answers a pending approval yes; false when none is pending. */
  approve(threadId: string): boolean {
    const resolve = this.approvals.get(threadId);
    if (!resolve) return false;
    resolve(true);
    return true;
  }

  private updateRun(threadId: string, patch: StagesPatch): void {
    this.deps.dispatch({ type: "UPDATE_STAGES", id: threadId, patch });
  }

  private setPhase(threadId: string, phase: Phase): void {
    this.updateRun(threadId, { phase });
  }

  private notice(threadId: string, tone: NoticeItem["tone"], text: string): void {
    const item: NoticeItem = { id: this.deps.newId("ti"), at: this.deps.now(), kind: "notice", tone, text };
    this.deps.dispatch({ type: "ADD_ITEM", id: threadId, item, now: item.at });
  }

  /** Whether the user is looking at the thread now; a thread that is gone is not seen. */
  private seen(threadId: string): boolean {
    const t = this.deps.thread(threadId);
    return !!t && this.deps.onScreen(t);
  }

  /** A staged request; answers null when its outcome is in the thread, else the sentence that stopped it. */
  async ask(threadId: string, input: string, level?: string): Promise<string | null> {
    const text = input.trim();
    if (text === "") return "Write a message first.";
    if (this.running.has(threadId)) return STILL_WORKING;
    const thread = this.deps.thread(threadId);
    if (!thread) return "That thread no longer exists.";
    if (thread.status === "running") return STILL_WORKING;
    const project = this.deps.project(thread.projectId);
    if (!project) return PROJECT_REMOVED;
    const blocked = this.deps.blockedReason(thread.projectId);
    if (blocked) return blocked;

    const agent = this.deps.agent(thread.agentId);
    const picked = [level, thread.orchestrationChoice, agent?.orchestration].find((c) => typeof c === "string" && c !== "");
    const choice: LevelChoice = isLevel(picked) ? picked : "auto";
    const base = baseRoleModel(thread, agent);
    const roles = {
      classifier: roleModelFor("classifier", agent?.roles, base),
      architect: roleModelFor("architect", agent?.roles, base),
      builder: roleModelFor("builder", agent?.roles, base),
      reviewer: roleModelFor("reviewer", agent?.roles, base),
    };

    this.running.add(threadId);
    const now = this.deps.now();
    const user: UserItem = { id: this.deps.newId("ti"), at: now, kind: "user", text: trimForDisplay(input, MESSAGE_MAX) };
    this.deps.dispatch({ type: "START_REQUEST", id: threadId, user, titleText: input, now });

    let outcome: RunEnd;
    try {
      outcome = await this.stages(threadId, text, choice, roles, project);
    } catch (e) {
      const message = errorText(e);
      this.deps.dispatch({ type: "STAGES_CRASHED", id: threadId, error: message, now: this.deps.now() });
      outcome = new RunEnd("failed", message, message);
    } finally {
      this.running.delete(threadId);
      this.stops.delete(threadId);
      this.approvals.delete(threadId);
      this.deps.rememberBuilder(threadId, null);
    }
    this.finish(threadId, outcome, this.rested.get(threadId) ?? "idle");
    this.rested.delete(threadId);
    return outcome.error;
  }

  private finish(threadId: string, end: RunEnd, rested: Thread["status"]): void {
    this.deps.dispatch({
      type: "END_STAGES",
      id: threadId,
      status: end.status,
      note: end.note,
      rested,
      seen: this.seen(threadId),
      now: this.deps.now(),
    });
  }

  private async stages(
    threadId: string,
    request: string,
    choice: LevelChoice,
    roles: Record<RoleName, RoleModel>,
    project: Project,
  ): Promise<RunEnd> {
    const classification = await classifyFor(choice, request, roles, (role, text) => this.deps.classifyWithModel(role, text));
    const level = classification.level;
    const plan = { ...LEVEL_PLANS[level], architect: classification.needsArchitect, review: classification.needsReview };
    if (this.stopWanted(threadId)) return new RunEnd("stopped", STOPPED);
    const baseline = plan.review ? await this.deps.reviewDiff(project.path) : "";
    if (this.stopWanted(threadId)) return new RunEnd("stopped", STOPPED);
    const run: OrchestrationRun = {
      level,
      choice,
      classification,
      phase: plan.architect ? "architecting" : "building",
      rounds: 0,
      escalations: 0,
      reviews: [],
      legs: [],
      startedAt: this.deps.now(),
    };
    this.deps.dispatch({ type: "BEGIN_STAGES", id: threadId, run });

    let firstLeg = true;
    const leg = async (role: RoleName, prompt: string, opts: TurnOptions = {}): Promise<LegResult> => {
      const userShown = firstLeg && (opts.display ?? prompt) === request;
      firstLeg = false;
      return this.leg(threadId, role, roles[role], prompt, { ...opts, userShown });
    };

    // The architect's plan, completed once when sections are missing.
    let spec: string | null = null;
    if (plan.architect) {
      const first = await leg("architect", architectPrompt(request, level === "highRisk"), {
        permission: "plan",
        display: request,
        noSummaryContract: true,
      });
      if ("end" in first) return new RunEnd(first.end, first.note, first.error ?? null);
      let draft = parseSpec(first.text);
      const missing = draft ? missingSections(draft) : [...SPEC_SECTIONS];
      if (!draft || missing.length > 0) {
        const again = await leg("architect", specCompletionPrompt(missing), {
          permission: "plan",
          display: "Completing the implementation plan",
          noSummaryContract: true,
        });
        if ("end" in again) return new RunEnd(again.end, again.note, again.error ?? null);
        draft = parseSpec(again.text);
        if (!draft || missingSections(draft).length > 0) {
          this.notice(threadId, "error", NO_SPEC_NOTICE);
          return new RunEnd("failed", NO_SPEC);
        }
      }
      spec = draft.slice(0, SPEC_MAX);
      const kept = spec;
      this.updateRun(threadId, { spec: kept });
    }

    if (plan.approval) {
      this.setPhase(threadId, "awaiting_approval");
      this.notice(threadId, "info", APPROVAL_NOTICE);
      this.deps.dispatch({ type: "AWAIT_APPROVAL", id: threadId, seen: this.seen(threadId), now: this.deps.now() });
      const yes = await this.waitForApproval(threadId);
      if (!yes || this.stopWanted(threadId)) {
        this.deps.dispatch({ type: "APPROVAL_ANSWERED", id: threadId, yes: false, now: this.deps.now() });
        return new RunEnd("stopped", NOT_APPROVED);
      }
      this.deps.dispatch({ type: "APPROVAL_ANSWERED", id: threadId, yes: true, now: this.deps.now() });
    }

    const builderMachine = roles.builder.provider === "machine";
    let instructions = spec ? builderPrompt(request, spec) : request;
    let display = spec ? "Building — implementing the specification" : request;
    let afterEscalation = false;
    let escalations = 0;
    for (let round = 1; round <= plan.rounds;) {
      this.setPhase(threadId, round === 1 ? "building" : "fixing");
      const prompt =
        spec && builderMachine && (round > 1 || afterEscalation)
          ? withContinuation(builderPrompt(request, spec), instructions)
          : instructions;
      const built = await leg("builder", prompt, { display, context: spec ? [BUILDER_ROLE_BLOCK] : [] });
      if ("end" in built) return new RunEnd(built.end, built.note, built.error ?? null);
      const done = round;
      this.updateRun(threadId, { rounds: done });

      const escalation = spec ? parseEscalation(built.text) : null;
      if (spec && escalation) {
        if (escalations >= MAX_ESCALATIONS) return new RunEnd("failed", TOO_MANY_ESCALATIONS);
        escalations++;
        const count = escalations;
        this.updateRun(threadId, { escalations: count, phase: "architecting" });
        const decided = await leg("architect", escalationPrompt(request, spec, escalation), {
          permission: "plan",
          display: `Escalated to the architect — ${escalation.question}`,
          noSummaryContract: true,
          fresh: true,
        });
        if ("end" in decided) return new RunEnd(decided.end, decided.note, decided.error ?? null);
        instructions = decisionPrompt(escalation.question, decided.text);
        display = "Continuing with the architect's decision";
        afterEscalation = true;
        continue;
      }
      if (!plan.review) return new RunEnd("done", "");

      this.setPhase(threadId, "reviewing");
      const diff = await this.deps.reviewDiff(project.path);
      if (this.stopWanted(threadId)) return new RunEnd("stopped", STOPPED);
      const t = this.deps.thread(threadId);
      if (!t) return new RunEnd("stopped", STOPPED);
      const packet = reviewPacket({
        request,
        spec: spec ?? undefined,
        baseline,
        filesChanged: t.filesTouched ?? [],
        filesDeleted: t.filesDeleted ?? [],
        diff,
        proofs: t.items.filter((i) => i.kind === "proof"),
        repairs: t.repairAttempts ?? 0,
        builderSummary: built.text,
      });
      const reviewed = await leg("reviewer", packet, {
        permission: "plan",
        display: "Reviewing the change",
        noSummaryContract: true,
        fresh: true,
      });
      if ("end" in reviewed) return new RunEnd(reviewed.end, reviewed.note, reviewed.error ?? null);
      const review = parseReview(reviewed.text);
      if (!review) {
        this.updateRun(threadId, { reviewInconclusive: true });
        this.notice(threadId, "error", INCONCLUSIVE_NOTICE);
        return new RunEnd("failed", INCONCLUSIVE);
      }
      this.deps.dispatch({ type: "ADD_REVIEW", id: threadId, review });
      if (review.verdict === "pass") return new RunEnd("done", "");
      if (round >= plan.rounds) {
        this.notice(
          threadId,
          "error",
          `Review still wants changes after ${plan.rounds} rounds, so Halvex stopped rather than looping. Read its notes and decide what to do.`,
        );
        return new RunEnd("failed", UNRESOLVED);
      }
      round++;
      // The fix rounds are counted apart from the first build: with two rounds there is one fix.
      instructions = fixPrompt(round - 1, plan.rounds - 1, review.summary, review.notes);
      display = `Fixing what review found (round ${round - 1} of ${plan.rounds - 1})`;
      afterEscalation = false;
    }
    return new RunEnd("done", "");
  }

  private stopWanted(threadId: string): boolean {
    return this.stops.has(threadId) || !this.deps.thread(threadId);
  }

  /** Resolves with the user's answer; a deleted thread counts as no. */
  private waitForApproval(threadId: string): Promise<boolean> {
    if (this.stopWanted(threadId)) return Promise.resolve(false);
    return new Promise((resolve) => {
      const timer = setInterval(() => {
        if (!this.deps.thread(threadId)) answer(false);
      }, APPROVAL_POLL_MS);
      const answer = (yes: boolean) => {
        clearInterval(timer);
        this.approvals.delete(threadId);
        resolve(yes);
      };
      this.approvals.set(threadId, answer);
    });
  }

  /** One stage turn: starts it, waits for the thread to rest, records its usage and answers its reply. */
  private async leg(threadId: string, role: RoleName, model: RoleModel, prompt: string, opts: TurnOptions): Promise<LegResult> {
    if (role === "builder") this.deps.rememberBuilder(threadId, model);
    const before = this.deps.thread(threadId);
    if (!before) return { end: "stopped", note: STOPPED };
    const usage = before.usage;
    const previous = lastAssistant(before)?.id;
    const startedAt = this.deps.now();
    const record = (ok: boolean, t: Thread | null) => {
      const after = t?.usage ?? usage;
      const leg: Leg = {
        role,
        provider: model.provider,
        model: model.model ?? "",
        engine: model.provider === "machine" ? "local" : "claude",
        startedAt,
        endedAt: this.deps.now(),
        ok,
        inputTokens: Math.max(0, after.inputTokens - usage.inputTokens),
        outputTokens: Math.max(0, after.outputTokens - usage.outputTokens),
        costUsd: Math.max(0, after.costUsd - usage.costUsd),
      };
      this.deps.dispatch({ type: "ADD_LEG", id: threadId, leg });
    };

    const permission: ThreadPermission | undefined = opts.permission;
    const error = await this.deps.runTurn(threadId, prompt, { ...opts, role: model, roleName: role, permission });
    if (error) {
      record(false, this.deps.thread(threadId) ?? null);
      return { end: "failed", note: error, error };
    }
    // While the proof gate checks a builder's work, the run reads as testing.
    const watch =
      role === "builder"
        ? setInterval(() => {
            const now = this.deps.thread(threadId);
            if (now && now.status !== "running" && this.deps.checkBusy(now.projectId))
              this.deps.dispatch({ type: "STAGE_CHECKING", id: threadId });
          }, CHECK_POLL_MS)
        : null;
    const t = await this.deps.waitForIdle(threadId).finally(() => {
      if (watch) clearInterval(watch);
    });
    if (!t) return { end: "stopped", note: STOPPED };
    record(t.status !== "failed", t);
    this.rested.set(threadId, t.status);
    if (this.stops.has(threadId)) return { end: "stopped", note: STOPPED };
    // Between stages the thread keeps reading as working.
    this.deps.dispatch({ type: "KEEP_WORKING", id: threadId });
    const last = lastAssistant(t);
    return { text: last && last.id !== previous ? last.text : "" };
  }
}
