// What the rail and the tabs show about each project at a glance, computed from the state on
// every render.
import type { FactoryLoop } from "../../workflows/loops";
import type { Thread, WorkflowAgent } from "../../workflows/threads";
import type { AppMode } from "../../state/settings/defaults";
import { projectTerminals, type AppState, type TerminalRecord } from "../../state";

export interface ProjectSignals {
  busy: boolean;
  unread: boolean;
  attention: number;
  count: number;
}

export interface SignalSources {
  app: Pick<AppState, "terminals" | "unreadTerminalCompletions" | "projectBoards">;
  threads: Thread[];
  agents: WorkflowAgent[];
  loops: FactoryLoop[];
  /** The rail's search text, trimmed and lower-cased ("" for none). */
  query: string;
}

/** The text a workflow is searched by: its name, a blank and its brief. */
export function workflowText(agent: Pick<WorkflowAgent, "name" | "brief">): string {
  return `${agent.name ?? ""} ${agent.brief ?? ""}`.toLowerCase();
}

export function workflowMatches(agent: Pick<WorkflowAgent, "name" | "brief">, query: string): boolean {
  return query === "" || workflowText(agent).includes(query);
}

/** The project's workflows that match the search, in the order of the Workflows state. */
export function matchingWorkflows(agents: WorkflowAgent[], projectId: string, query: string): WorkflowAgent[] {
  return agents.filter((a) => a.projectId === projectId && workflowMatches(a, query));
}

/** Whether a project stays in the rail under a search: by its name or by any of its workflows. */
export function projectMatches(name: string, agents: WorkflowAgent[], projectId: string, query: string): boolean {
  if (query === "") return true;
  return name.toLowerCase().includes(query) || matchingWorkflows(agents, projectId, query).length > 0;
}

export function projectSignals(mode: AppMode, projectId: string, src: SignalSources): ProjectSignals {
  if (mode === "agents") {
    const own = src.threads.filter((t) => t.projectId === projectId && !t.loopId);
    return {
      busy: own.some((t) => t.status === "running"),
      unread: own.some((t) => t.unread),
      attention: own.filter((t) => t.status === "awaiting_approval" || (t.status === "failed" && t.unread)).length,
      count: matchingWorkflows(src.agents, projectId, src.query).length,
    };
  }
  if (mode === "factory") {
    const own = src.loops.filter((l) => l.projectId === projectId);
    return {
      busy: own.some((l) => l.status === "running"),
      unread: own.some((l) => l.unread),
      attention: own.filter((l) => l.status === "failed" || l.status === "exhausted").length,
      count: own.length,
    };
  }
  const panes = projectTerminals(src.app, projectId);
  const saved = src.app.projectBoards[projectId]?.terminals?.length ?? 0;
  return {
    busy: panes.some((t) => t.busy === true),
    unread: panes.some((t) => src.app.unreadTerminalCompletions[t.id] === true),
    attention: 0,
    count: panes.length > 0 ? panes.length : saved,
  };
}

/** The projects with a busy pane, as one text to compare. */
function busyProjects(panes: readonly Pick<TerminalRecord, "projectId" | "busy">[]): string {
  return [...new Set(panes.filter((t) => t.busy === true).map((t) => t.projectId))].sort().join("\n");
}

/**
 * Whether two pane lists give every project the same signals: the same panes in the same projects,
 * and the same projects with a busy pane. A second pane of a busy project turning busy changes
 * nothing the rail or the tabs show, so it renders neither.
 */
export function sameProjectPanes(a: readonly TerminalRecord[], b: readonly TerminalRecord[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length || a.some((t, i) => t.id !== b[i].id || t.projectId !== b[i].projectId)) return false;
  return busyProjects(a) === busyProjects(b);
}

/** The tabs' two signals, the same in every mode: panes or loops at work, and unseen output. */
export function tabSignals(projectId: string, app: SignalSources["app"], loops: FactoryLoop[]): { busy: boolean; news: boolean } {
  const panes = projectTerminals(app, projectId);
  return {
    busy: panes.some((t) => t.busy === true) || loops.some((l) => l.projectId === projectId && l.status === "running"),
    news: panes.some((t) => app.unreadTerminalCompletions[t.id] === true),
  };
}

/** "1 mission needs you", "2 missions need you". */
export function attentionLabel(n: number): string {
  return `${n} mission${n === 1 ? "" : "s"} need${n === 1 ? "s" : ""} you`;
}

/** "1 mission waiting on you", "2 missions waiting on you". */
export function attentionTitle(n: number): string {
  return `${n} mission${n === 1 ? "" : "s"} waiting on you`;
}
