// Saved workflows and their routines: saving them within their limits, and firing the routines
// that are due.
import { clipName } from "../../state/format";
import { makeId } from "../../state/ids";
import { keepValidRoles, type Routine, type WorkflowAgent } from "../model/threadsState";
import { nextRoutineRun } from "../model/routines";
import { normaliseChoice } from "../model/classification";
import { budgetReached } from "../model/turnRules";
import type { WorkflowsStore } from "./store";
import type { EngineApp, ThreadsEngine } from "./threadsEngine";

export interface SaveAgentFields extends Partial<Omit<WorkflowAgent, "id">> {
  id?: string;
  projectId?: string;
}

export interface SaveRoutineFields {
  id?: string;
  agentId?: string;
  name?: string;
  prompt?: string;
  schedule?: Routine["schedule"];
  enabled?: boolean;
}

export class RoutineRunner {
  constructor(
    private readonly store: WorkflowsStore,
    private readonly engine: ThreadsEngine,
    private readonly app: EngineApp,
    /** Sends a routine's prompt as a staged request. */
    private readonly ask: (threadId: string, text: string) => Promise<string | null>,
  ) {}

  saveAgent(fields: SaveAgentFields): WorkflowAgent {
    const stored = fields.id ? this.store.getState().agents.find((a) => a.id === fields.id) : undefined;
    const merged = { ...stored, ...fields } as Partial<WorkflowAgent>;
    const agent: WorkflowAgent = {
      ...merged,
      id: stored?.id ?? makeId("ag"),
      projectId: merged.projectId ?? "",
      name: clipName((merged.name ?? "").trim(), 60) || "Untitled agent",
      brief: (merged.brief ?? "").slice(0, 4_000),
      permission: merged.permission === "plan" || merged.permission === "full" ? merged.permission : "acceptEdits",
      orchestration: normaliseChoice(merged.orchestration),
      hue: typeof merged.hue === "number" && Number.isFinite(merged.hue) ? merged.hue : Math.floor(Math.random() * 360),
      createdAt: typeof merged.createdAt === "string" ? merged.createdAt : new Date().toISOString(),
    };
    if (agent.engine !== "local") delete agent.engine;
    if (!agent.model) delete agent.model;
    keepValidRoles(agent);
    this.store.dispatch({ type: "PUT_AGENT", agent });
    return agent;
  }

  deleteAgent(agentId: string): void {
    for (const t of this.store.getState().threads) if (t.agentId === agentId) void this.engine.cancel(t.id);
    this.store.dispatch({ type: "DELETE_AGENT", id: agentId });
  }

  saveRoutine(fields: SaveRoutineFields, now = new Date()): Routine {
    const stored = fields.id ? this.store.getState().routines.find((r) => r.id === fields.id) : undefined;
    const schedule = fields.schedule ?? stored?.schedule ?? { kind: "interval", everyMinutes: 60 };
    const enabled = fields.enabled ?? stored?.enabled ?? true;
    const routine: Routine = {
      ...stored,
      id: stored?.id ?? makeId("rt"),
      agentId: fields.agentId ?? stored?.agentId ?? "",
      name: clipName((fields.name ?? stored?.name ?? "").trim(), 80) || "Untitled routine",
      prompt: (fields.prompt ?? stored?.prompt ?? "").slice(0, 8_000),
      schedule,
      enabled,
    };
    const rescheduled = !stored || JSON.stringify(stored.schedule) !== JSON.stringify(schedule) || !stored.enabled || !stored.nextRunAt;
    if (!enabled) delete routine.nextRunAt;
    else if (rescheduled) {
      const next = nextRoutineRun(schedule, now);
      if (next) routine.nextRunAt = next;
      else delete routine.nextRunAt;
    }
    this.store.dispatch({ type: "PUT_ROUTINE", routine });
    return routine;
  }

  deleteRoutine(id: string): void {
    this.store.dispatch({ type: "DELETE_ROUTINE", id });
  }

  /** Runs a routine now; answers null once its turn started, else why it did not. */
  async runRoutine(id: string, now = new Date()): Promise<string | null> {
    const state = this.store.getState();
    const routine = state.routines.find((r) => r.id === id);
    if (!routine) return "That routine no longer exists.";
    const agent = state.agents.find((a) => a.id === routine.agentId);
    if (!agent) return "That routine's agent was deleted.";
    // The next run is set first, so a skipped run is not tried again at once.
    const advanced: Routine = { ...routine, lastRunAt: now.toISOString() };
    const next = nextRoutineRun(routine.schedule, now);
    if (next) advanced.nextRunAt = next;
    else delete advanced.nextRunAt;
    this.store.dispatch({ type: "PUT_ROUTINE", routine: advanced });

    const previous = routine.lastThreadId ? this.engine.thread(routine.lastThreadId) : undefined;
    if (previous?.status === "running") return "The previous run is still going — skipped this one.";
    if (routine.prompt.trim() === "") return "This routine has no prompt yet — nothing to run.";
    if (budgetReached(state.prefs[agent.projectId]?.dailyBudgetUsd, this.engine.spentToday(agent.projectId)))
      return "Today's budget for this project is spent — skipped this run.";

    const when = now.toLocaleString(undefined, { month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" });
    const thread = this.engine.createThread(agent.projectId, {
      agentId: agent.id,
      routineId: routine.id,
      title: `${routine.name} · ${when}`,
    });
    this.store.dispatch({ type: "PUT_ROUTINE", routine: { ...advanced, lastThreadId: thread.id } });
    const error = await this.ask(thread.id, routine.prompt);
    if (error) {
      const at = new Date().toISOString();
      const current = this.engine.thread(thread.id);
      const seen = !!current && this.app.onScreen(current);
      this.store.dispatch({ type: "ROUTINE_FAILED", id: thread.id, error, seen, newId: makeId, now: at });
    }
    return error;
  }

  /** Fires every enabled routine whose time has come. */
  async runDue(now = new Date()): Promise<void> {
    const due = this.store
      .getState()
      .routines.filter((r) => r.enabled && r.nextRunAt !== undefined && Date.parse(r.nextRunAt) <= now.getTime());
    for (const r of due) await this.runRoutine(r.id, now);
  }
}
