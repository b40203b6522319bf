// The workflows listed under an opened project in Workflows mode.
import type { MouseEvent } from "react";
import type { Routine, Thread, WorkflowAgent } from "../../workflows/threads";
import { pressingThread, workflowStatus } from "../../workflows/model/workflowStatus";
import { classNames, IconButton } from "../../ui/Button";
import { Icon } from "../../ui/Icon";

/** The avatar's hue: rounded and brought into 0..359; 0 when it is not a number. */
export function avatarHue(hue: unknown): number {
  if (typeof hue !== "number" || !Number.isFinite(hue)) return 0;
  return ((Math.round(hue) % 360) + 360) % 360;
}

/** The avatar's letter: the name's first character in upper case, "A" for a blank name. */
export function avatarLetter(name: string): string {
  const first = (name ?? "").trim().charAt(0);
  return first ? first.toUpperCase() : "A";
}

function PressingMark({ agentId, threads }: { agentId: string; threads: Thread[] }) {
  const pressing = pressingThread(agentId, threads);
  if (!pressing) return null;
  switch (pressing.kind) {
    case "running":
      return <span className="busy-spinner small" role="status" aria-label="Working" title="Working" />;
    case "awaiting":
      return <span className="attention-dot" role="img" aria-label="Needs approval" title="Plan ready — needs your yes" />;
    case "failed":
      return <span className="failure-dot" role="img" aria-label="Failed" title={pressing.thread.lastError ?? ""} />;
    default:
      return <span className="completion-dot" role="img" aria-label="Finished — unread" />;
  }
}

export interface WorkflowRowsProps {
  projectName: string;
  workflows: WorkflowAgent[];
  threads: Thread[];
  routines: Routine[];
  /** The workflow shown right now, when this project is on the stage. */
  currentId: string | null;
  showCreate: boolean;
  onNew(): void;
  onOpen(agent: WorkflowAgent): void;
  onMenu(agent: WorkflowAgent, x: number, y: number): void;
}

export function WorkflowRows({
  projectName,
  workflows,
  threads,
  routines,
  currentId,
  showCreate,
  onNew,
  onOpen,
  onMenu,
}: WorkflowRowsProps) {
  const openMenuAt = (agent: WorkflowAgent, e: MouseEvent<HTMLElement>, below: boolean) => {
    e.preventDefault();
    e.stopPropagation();
    if (below) {
      const r = e.currentTarget.getBoundingClientRect();
      onMenu(agent, r.left, r.bottom + 4);
    } else {
      onMenu(agent, e.clientX, e.clientY);
    }
  };
  return (
    <div className="workflow-group">
      <div className="workflow-group-head">
        <span>Your workflows</span>
        <IconButton icon="plus" size={13} label={`New workflow in ${projectName}`} className="workflow-add" onClick={onNew} />
      </div>
      {workflows.map((agent) => {
        const status = workflowStatus(agent.id, threads, routines);
        const current = agent.id === currentId;
        return (
          <div key={agent.id} className="workflow-row" onContextMenu={(e) => openMenuAt(agent, e, false)}>
            <button
              type="button"
              className={classNames("workflow-open", current && "current")}
              aria-current={current ? "true" : undefined}
              title={agent.brief || agent.name}
              onClick={() => onOpen(agent)}
            >
              <span className="workflow-avatar" style={{ background: `hsl(${avatarHue(agent.hue)} 55% 42%)` }} aria-hidden="true">
                {avatarLetter(agent.name)}
              </span>
              <span className="workflow-text">
                <span className="workflow-name">{agent.name}</span>
                <span className={classNames("workflow-status", `tone-${status.tone}`)}>{status.line}</span>
              </span>
              <PressingMark agentId={agent.id} threads={threads} />
            </button>
            <button
              type="button"
              className="workflow-more"
              aria-label={`Options for ${agent.name}`}
              title={`Options for ${agent.name}`}
              onClick={(e) => openMenuAt(agent, e, true)}
            >
              <Icon name="more" size={13} />
            </button>
          </div>
        );
      })}
      {showCreate && (
        <button type="button" className="workflow-create" onClick={onNew}>
          <Icon name="plus" size={13} />
          Create a workflow
        </button>
      )}
    </div>
  );
}
