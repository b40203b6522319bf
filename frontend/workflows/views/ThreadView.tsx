// One conversation: its head, the approval and failure banners, the transcript with the run
// status and summary card under it, the composer and, on a wide enough view, the changes panel.
// With no thread yet it is a new conversation that starts on the first send.
import { useRef, useState } from "react";
import type { Project } from "../../state/types";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { useToast } from "../../ui/toasts";
import { hasAiMachine } from "../model/machines";
import { stageModels, workflowModelsLabel } from "../model/modelPickers";
import type { Thread } from "../model/thread";
import type { WorkflowAgent } from "../model/threadsState";
import { useThreads } from "../threads";
import { useAppSelector } from "../../ui/app-store";
import { ChangesPanel } from "./ChangesPanel";
import { newConversationKey, restoreDraft } from "./drafts";
import { RunStatusLine } from "./RunStatusLine";
import type { RunSettings } from "./RunOptions";
import { SummaryCard } from "./SummaryCard";
import { ThreadBanners } from "./ThreadBanners";
import { ThreadComposer } from "./ThreadComposer";
import { ThreadHeader } from "./ThreadHeader";
import { ThreadTranscript } from "./ThreadTranscript";
import { useChangesPanel, useWide } from "./useChangesPanel";

export interface ThreadViewProps {
  project: Project;
  thread: Thread | null;
  agent?: WorkflowAgent;
  /** Where a new conversation lands: the project id, or "agent:" and the workflow id. */
  scope: string;
  emptyText: string;
}

function settingsOf(thread: Thread | null, agent: WorkflowAgent | undefined): RunSettings {
  return {
    orchestration: thread?.orchestrationChoice ?? agent?.orchestration ?? "auto",
    engine: thread?.engine ?? agent?.engine ?? "claude",
    permission: thread?.permission ?? agent?.permission ?? "acceptEdits",
    model: thread?.model ?? "",
  };
}

export function deleteBody(thread: Thread): string {
  const running = thread.status === "running" ? " The turn in progress will be stopped." : "";
  return `“${thread.title}” and its transcript will be removed.${running} Files the agent changed stay as they are.`;
}

export function ThreadView({ project, thread, agent, scope, emptyText }: ThreadViewProps) {
  const { actions } = useThreads();
  const toast = useToast();
  const machineReady = useAppSelector((s) => hasAiMachine(s.settings));
  const root = useRef<HTMLDivElement>(null);
  const wide = useWide(root);
  const [panelOpen, togglePanel] = useChangesPanel();
  const [draftSettings, setDraftSettings] = useState<RunSettings>(() => settingsOf(null, agent));
  const [deleting, setDeleting] = useState(false);

  const settings = thread ? settingsOf(thread, agent) : draftSettings;
  const running = thread?.status === "running";

  const changeSettings = (patch: Partial<RunSettings>) => {
    if (!thread) {
      setDraftSettings((s) => ({ ...s, ...patch }));
      return;
    }
    if (patch.engine !== undefined) actions.setThreadEngine(thread.id, patch.engine === "local" ? "local" : undefined);
    if (patch.model !== undefined) actions.setThreadModel(thread.id, patch.model);
    if (patch.permission !== undefined) actions.setThreadPermission(thread.id, patch.permission);
    if (patch.orchestration !== undefined) actions.setThreadOrchestration(thread.id, patch.orchestration);
  };

  const send = async (text: string): Promise<string | null> => {
    if (thread) return actions.ask(thread.id, text);
    const blocked = actions.blockedReason(project.id);
    if (blocked) return blocked;
    const created = actions.createThread(project.id, {
      agentId: agent?.id,
      engine: settings.engine === "local" ? "local" : undefined,
      model: settings.model || undefined,
      permission: settings.permission,
      orchestration: settings.orchestration,
    });
    const error = await actions.ask(created.id, text);
    if (error) {
      // The conversation exists by now: the text goes back to its composer.
      toast.show(error, "error");
      restoreDraft(created.id, text);
    }
    return null;
  };

  const workflowLabel = agent ? workflowModelsLabel(settings.orchestration, stageModels(agent, thread)) : undefined;
  const showPanel = wide && !!thread;

  return (
    <div ref={root} className="thread-view">
      <div className="thread-main">
        {thread && (
          <ThreadHeader
            thread={thread}
            onRename={(title) => actions.renameThread(thread.id, title)}
            panel={showPanel ? { open: panelOpen, toggle: togglePanel } : undefined}
            onDelete={() => setDeleting(true)}
          />
        )}
        {thread && <ThreadBanners thread={thread} onApprove={() => void actions.approvePlan(thread.id)} />}
        <ThreadTranscript
          items={thread?.items ?? []}
          running={running}
          emptyText={emptyText}
          footer={
            thread && (
              <>
                <RunStatusLine thread={thread} />
                <SummaryCard thread={thread} />
              </>
            )
          }
        />
        <ThreadComposer
          draftKey={thread?.id ?? newConversationKey(scope)}
          projectId={project.id}
          running={running}
          settings={settings}
          onSettings={changeSettings}
          offerEngine={machineReady && !agent}
          workflowLabel={workflowLabel}
          onSend={send}
          onStop={() => thread && void actions.cancel(thread.id)}
        />
      </div>
      {showPanel && panelOpen && thread && (
        <ChangesPanel
          thread={thread}
          root={project.path}
          checkCommand={project.checkCommand ?? ""}
          onRunProof={() => actions.runProof(thread.id, false)}
        />
      )}
      {thread && (
        <ConfirmDialog
          open={deleting}
          title="Delete this thread?"
          body={deleteBody(thread)}
          confirmText="Delete thread"
          danger
          onConfirm={() => actions.deleteThread(thread.id)}
          onClose={() => setDeleting(false)}
        />
      )}
    </div>
  );
}
