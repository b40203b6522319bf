// The Workflows mode of a project: the list of its workflows and plain conversations on the
// left, the selected workflow's page or conversation on the right, and the dialogs that edit
// them. Everything it shows comes from the Workflows provider; it keeps only open/closed flags.
import { useEffect, useState } from "react";
import type { Project } from "../../state/types";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { ContextMenu, type MenuItem } from "../../ui/ContextMenu";
import { EmptyState } from "../../ui/EmptyState";
import { RenameDialog } from "../../ui/RenameDialog";
import { usePoll } from "../../ui/usePoll";
import { onWorkflowFocusRequest, takeWorkflowFocusRequest } from "../../ui/workflowFocus";
import type { Thread, WorkflowAgent } from "../model/threadsState";
import { useThreads } from "../threads";
import { WorkflowEditor } from "./WorkflowEditor";
import { WorkflowPage } from "./WorkflowPage";
import { useBudget, WorkflowsList } from "./WorkflowsList";
import { deleteBody, ThreadView } from "./ThreadView";
import "./workflows.css";

const CLOCK_MS = 30_000;

export const DELETE_WORKFLOW_BODY =
  "Its past conversations stay in this project. Its routines are removed and will no longer run, and anything it is working on right now is stopped.";

function useClock(): number {
  const [now, setNow] = useState(() => Date.now());
  usePoll(() => setNow(Date.now()), CLOCK_MS, { firstAfter: CLOCK_MS });
  return now;
}

type Editing = { agentId?: string } | null;

export default function WorkflowsView({ project }: { project: Project }) {
  const { state, threadsFor, actions } = useThreads();
  const now = useClock();
  const budget = useBudget(project.id);
  const [menu, setMenu] = useState<{ items: MenuItem[]; x: number; y: number } | null>(null);
  const [editing, setEditing] = useState<Editing>(null);
  const [renaming, setRenaming] = useState<Thread | null>(null);
  const [deletingThread, setDeletingThread] = useState<Thread | null>(null);
  const [deletingAgent, setDeletingAgent] = useState<WorkflowAgent | null>(null);

  const agents = state.agents.filter((a) => a.projectId === project.id);
  const threads = threadsFor(project.id);
  const agent = agents.find((a) => a.id === state.selectedAgentId) ?? null;
  const selectedThreadId = state.selectedThread[project.id] ?? null;
  const thread = agent ? null : (threads.find((t) => t.id === selectedThreadId) ?? null);

  // The rail and the palette ask for the editor through a shared slot.
  useEffect(() => {
    const take = () => {
      const request = takeWorkflowFocusRequest(project.id);
      if (request) setEditing(request);
    };
    take();
    return onWorkflowFocusRequest(take);
  }, [project.id]);

  const openAgent = (id: string) => actions.selectAgent(id);
  const openThread = (id: string) => {
    actions.selectAgent(null);
    actions.selectThread(project.id, id);
  };

  const agentMenu = (a: WorkflowAgent): MenuItem[] => [
    { label: "Open", icon: "external", onSelect: () => openAgent(a.id) },
    { label: "Edit workflow…", icon: "edit", onSelect: () => setEditing({ agentId: a.id }) },
    { kind: "sep" },
    { label: "Delete workflow", icon: "trash", danger: true, onSelect: () => setDeletingAgent(a) },
  ];
  const threadMenu = (t: Thread): MenuItem[] => {
    const items: MenuItem[] = [
      { label: "Open", icon: "external", onSelect: () => openThread(t.id) },
      { label: "Rename…", icon: "edit", onSelect: () => setRenaming(t) },
    ];
    if (t.status === "running") items.push({ label: "Stop", icon: "stop", onSelect: () => void actions.cancel(t.id) });
    items.push({ kind: "sep" }, { label: "Delete thread", icon: "trash", danger: true, onSelect: () => setDeletingThread(t) });
    return items;
  };

  let page: React.ReactNode;
  if (agent) {
    page = (
      <WorkflowPage
        key={agent.id}
        project={project}
        agent={agent}
        onEdit={() => setEditing({ agentId: agent.id })}
        onDelete={() => setDeletingAgent(agent)}
      />
    );
  } else if (thread) {
    page = (
      <ThreadView
        key={thread.id}
        project={project}
        thread={thread}
        scope={project.id}
        emptyText="Nothing here yet — send the first message below."
      />
    );
  } else {
    page = <EmptyState icon="nodes" title="Choose a workflow" body="Select a workflow on the left to start a conversation." />;
  }

  return (
    <div className="workflows-view">
      <WorkflowsList
        project={project}
        agents={agents}
        threads={threads}
        selectedAgentId={agent?.id ?? null}
        selectedThreadId={thread?.id ?? null}
        now={now}
        onOpenAgent={openAgent}
        onOpenThread={openThread}
        onNewWorkflow={() => setEditing({})}
        openMenu={(items, x, y) => setMenu({ items, x, y })}
        agentMenu={agentMenu}
        threadMenu={threadMenu}
      />
      <section className="workflows-page">
        {budget && <div className="workflows-budget-label">{`Today $${budget.spent} / $${budget.cap}`}</div>}
        {page}
      </section>
      {menu && <ContextMenu x={menu.x} y={menu.y} items={menu.items} onClose={() => setMenu(null)} />}
      {editing && (
        <WorkflowEditor
          project={project}
          agent={editing.agentId ? (state.agents.find((a) => a.id === editing.agentId) ?? null) : null}
          onClose={() => setEditing(null)}
        />
      )}
      <RenameDialog
        open={renaming !== null}
        title="Rename thread"
        initialValue={renaming?.title ?? ""}
        onConfirm={(title) => renaming && actions.renameThread(renaming.id, title)}
        onClose={() => setRenaming(null)}
      />
      <ConfirmDialog
        open={deletingThread !== null}
        title="Delete this thread?"
        body={deletingThread ? deleteBody(deletingThread) : ""}
        confirmText="Delete thread"
        danger
        onConfirm={() => deletingThread && actions.deleteThread(deletingThread.id)}
        onClose={() => setDeletingThread(null)}
      />
      <ConfirmDialog
        open={deletingAgent !== null}
        title="Delete this workflow?"
        body={DELETE_WORKFLOW_BODY}
        confirmText="Delete workflow"
        danger
        onConfirm={() => deletingAgent && actions.deleteAgent(deletingAgent.id)}
        onClose={() => setDeletingAgent(null)}
      />
    </div>
  );
}
