// A workflow's page: its name and the models of its stages, its routines, the tabs of its
// conversations, and the selected conversation (or a new one).
import { useEffect, useRef, useState } from "react";
import type { Project } from "../../state/types";
import { Button, classNames, IconButton } from "../../ui/Button";
import { ContextMenu } from "../../ui/ContextMenu";
import { ROLE_LABELS, roleModelLabel, stageModels } from "../model/modelPickers";
import type { WorkflowAgent } from "../model/threadsState";
import { useThreads } from "../threads";
import { RoutinesPanel } from "./RoutinesPanel";
import { ThreadView } from "./ThreadView";

export interface WorkflowPageProps {
  project: Project;
  agent: WorkflowAgent;
  onEdit(): void;
  onDelete(): void;
}

const BRIEF_PREVIEW = 200;

function emptyTextOf(agent: WorkflowAgent): string {
  const brief = agent.brief.trim();
  if (!brief) return "Describe a task to run through this workflow, or edit its standing instructions.";
  return brief.length > BRIEF_PREVIEW ? `${brief.slice(0, BRIEF_PREVIEW)}…` : brief;
}

export function WorkflowPage({ project, agent, onEdit, onDelete }: WorkflowPageProps) {
  const { state, threadsForAgent, actions } = useThreads();
  const [routinesOpen, setRoutinesOpen] = useState(false);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const scope = `agent:${agent.id}`;
  const threads = threadsForAgent(agent.id);
  const selectedId = state.selectedThread[scope];
  const thread = threads.find((t) => t.id === selectedId) ?? null;
  const routines = state.routines.filter((r) => r.agentId === agent.id);
  const stages = stageModels(agent);

  // Opening the page lands on the newest conversation when none is chosen yet; only when the
  // page opens for a workflow: "New conversation" clears the choice on purpose.
  const landedFor = useRef<string | null>(null);
  const newestId = threads[0]?.id;
  useEffect(() => {
    if (landedFor.current === agent.id) return;
    landedFor.current = agent.id;
    if (!selectedId && newestId) actions.selectThread(scope, newestId);
  }, [agent.id, selectedId, newestId, scope, actions]);

  return (
    <div className="workflow-page">
      <header className="workflow-page-head">
        <div className="workflow-page-title">
          <h2>{agent.name}</h2>
          <div className="workflow-page-route">
            <span className="workflow-route-label">Complex / High risk:</span>
            {(
              [
                ["architect", stages.plan],
                ["builder", stages.build],
                ["reviewer", stages.review],
              ] as const
            ).map(([role, model]) => (
              <span key={role} className="workflow-route-stage">
                <span className="workflow-route-role">{ROLE_LABELS[role]}</span> {roleModelLabel(model)}
              </span>
            ))}
          </div>
        </div>
        <Button size="sm" icon="clock" onClick={() => setRoutinesOpen(true)}>
          {`Routines${routines.length > 0 ? ` ${routines.length}` : ""}`}
        </Button>
        <IconButton
          icon="more"
          label="Workflow options"
          onClick={(e) => {
            const r = e.currentTarget.getBoundingClientRect();
            setMenu({ x: r.left, y: r.bottom });
          }}
        />
      </header>
      <nav className="workflow-tabs" aria-label="Conversations">
        {threads.length === 0 && <span className="workflow-tabs-empty">No conversations yet</span>}
        {threads.map((t) => (
          <button
            key={t.id}
            type="button"
            className={classNames("workflow-tab", t.id === thread?.id && "is-selected", t.unread && "is-unread")}
            onClick={() => actions.selectThread(scope, t.id)}
          >
            {t.status === "running" && <span className="spinner" aria-hidden />}
            <span className="workflow-tab-title">{t.title.trim() || "Untitled"}</span>
            {t.unread && <span className="workflow-tab-unread" aria-label="Unread" />}
          </button>
        ))}
        <button
          type="button"
          className={classNames("workflow-tab workflow-tab-new", !thread && "is-selected")}
          onClick={() => actions.selectThread(scope)}
        >
          New conversation
        </button>
      </nav>
      <ThreadView key={thread?.id ?? "new"} project={project} agent={agent} thread={thread} scope={scope} emptyText={emptyTextOf(agent)} />
      {menu && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          items={[
            { label: "Edit workflow", icon: "edit", onSelect: onEdit },
            { label: "Delete workflow", icon: "trash", danger: true, onSelect: onDelete },
          ]}
          onClose={() => setMenu(null)}
        />
      )}
      {routinesOpen && <RoutinesPanel agent={agent} onClose={() => setRoutinesOpen(false)} />}
    </div>
  );
}
