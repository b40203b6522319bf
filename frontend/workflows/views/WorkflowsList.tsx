// The left list of the Workflows page: the project, today's spend against its cap, the
// project's workflows and its earlier plain conversations.
import { useState } from "react";
import type { Project } from "../../state/types";
import { Button } from "../../ui/Button";
import type { MenuItem } from "../../ui/ContextMenu";
import type { Thread, WorkflowAgent } from "../model/threadsState";
import { budgetFigures, type BudgetFigures } from "../model/viewFormats";
import { useThreads } from "../threads";
import { workflowStatus } from "../model/workflowStatus";
import { ThreadRow, WorkflowRow } from "./WorkflowRows";

export interface WorkflowsListProps {
  project: Project;
  agents: WorkflowAgent[];
  threads: Thread[];
  selectedAgentId: string | null;
  selectedThreadId: string | null;
  now: number;
  onOpenAgent(id: string): void;
  onOpenThread(id: string): void;
  onNewWorkflow(): void;
  openMenu(items: MenuItem[], x: number, y: number): void;
  agentMenu(agent: WorkflowAgent): MenuItem[];
  threadMenu(thread: Thread): MenuItem[];
}

export function BudgetBar({ figures }: { figures: BudgetFigures }) {
  return (
    <div
      className={figures.over ? "budget-bar is-over" : "budget-bar"}
      title={
        figures.over
          ? "Today's budget is spent — new turns are blocked until tomorrow or a higher cap"
          : "Today's agent spend for this project"
      }
    >
      <div className="budget-bar-text">
        <span>Today</span>
        <span>{`$${figures.spent} / $${figures.cap}`}</span>
      </div>
      <div className="budget-bar-track">
        <div className="budget-bar-fill" style={{ width: `${Math.round(figures.fill * 100)}%` }} />
      </div>
    </div>
  );
}

export function useBudget(projectId: string): BudgetFigures | null {
  const { prefsFor, spentTodayFor } = useThreads();
  return budgetFigures(prefsFor(projectId).dailyBudgetUsd, spentTodayFor(projectId));
}

export function WorkflowsList(props: WorkflowsListProps) {
  const { project, agents, threads, selectedAgentId, selectedThreadId, now } = props;
  const { state } = useThreads();
  const [filter, setFilter] = useState("");
  const budget = useBudget(project.id);
  const q = filter.trim().toLowerCase();
  const shownThreads = q === "" ? threads : threads.filter((t) => t.title.toLowerCase().includes(q));

  return (
    <aside className="workflows-list" aria-label="Workflows">
      <div className="workflows-list-head">
        <div className="workflows-list-project">{project.name}</div>
        <div className="workflows-list-title">Workflows</div>
        <div className="workflows-list-line">Plan → Build → Review, with a model for each role.</div>
      </div>
      {budget && <BudgetBar figures={budget} />}
      <section className="workflows-section">
        <div className="workflows-section-title">Your workflows</div>
        {agents.length === 0 && (
          <div className="workflows-section-empty">
            {`No workflows in ${project.name} yet. Create one to choose planning, building, and review models.`}
          </div>
        )}
        {agents.map((a) => {
          const status = workflowStatus(a.id, state.threads, state.routines, now);
          return (
            <WorkflowRow
              key={a.id}
              agent={a}
              status={status.line}
              unread={status.unread}
              selected={a.id === selectedAgentId}
              onOpen={() => props.onOpenAgent(a.id)}
              onMenu={(x, y) => props.openMenu(props.agentMenu(a), x, y)}
            />
          );
        })}
        <Button size="sm" variant="ghost" icon="plus" className="workflows-new" onClick={props.onNewWorkflow}>
          New workflow
        </Button>
      </section>
      <section className="workflows-section workflows-previous">
        <div className="workflows-section-title">Previous conversations</div>
        <input
          className="workflows-filter"
          placeholder="Filter threads…"
          aria-label="Filter threads"
          value={filter}
          onChange={(e) => setFilter(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Escape" && filter !== "") {
              e.preventDefault();
              e.stopPropagation();
              setFilter("");
            }
          }}
        />
        {shownThreads.map((t) => (
          <ThreadRow
            key={t.id}
            thread={t}
            now={now}
            selected={t.id === selectedThreadId && !selectedAgentId}
            onOpen={() => props.onOpenThread(t.id)}
            onMenu={(x, y) => props.openMenu(props.threadMenu(t), x, y)}
          />
        ))}
      </section>
    </aside>
  );
}
