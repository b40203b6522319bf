// The selected Factory goal: its state and controls, the pass strip, its definition of done,
// the outcome of the last run and the transcript of its thread.
import { useEffect, useState } from "react";
import { Button, IconButton } from "../../ui/Button";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { useToast } from "../../ui/toasts";
import { goalChip, goalEngineLabel, runOverviewTitle } from "../model/goalViews";
import { loopDisplayName, type Loop } from "../model/loops";
import type { Thread } from "../model/thread";
import { useLoops } from "../loops";
import { ThreadTranscript } from "../views/ThreadTranscript";
import { dropGoalDraft } from "./goalDrafts";
import { CriteriaList, PassStrip } from "./PassStrip";

function focused(): boolean {
  return document.visibilityState === "visible" && document.hasFocus();
}

/** Tells the provider which goal is on screen, and reads an unread goal while the window has focus. */
function useViewedGoal(loop: Loop): void {
  const { actions } = useLoops();
  useEffect(() => {
    actions.viewLoop(loop.id);
    return () => actions.viewLoop(null);
  }, [actions, loop.id]);
  useEffect(() => {
    if (!loop.unread) return;
    const read = () => focused() && actions.markRead(loop.id);
    read();
    window.addEventListener("focus", read);
    document.addEventListener("visibilitychange", read);
    return () => {
      window.removeEventListener("focus", read);
      document.removeEventListener("visibilitychange", read);
    };
  }, [actions, loop.id, loop.unread]);
}

function Activity({ loop, thread }: { loop: Loop; thread: Thread | null }) {
  return (
    <section className="goal-activity">
      <div className="goal-section-title">
        Activity <span className="goal-engine">{goalEngineLabel(loop)}</span>
      </div>
      {thread ? (
        <ThreadTranscript items={thread.items} running={thread.status === "running"} />
      ) : (
        <div className="goal-ready">
          {loop.steps.trim() && (
            <div className="goal-steps">
              <div className="goal-section-title">Each pass</div>
              <p>{loop.steps}</p>
            </div>
          )}
          <strong>{loop.pass === 0 ? "Ready when you are" : "Ready for another attempt"}</strong>
          <p>
            {loop.pass === 0
              ? "Run this goal to start the first pass. Factory stops when the checks pass or the pass limit is reached."
              : "Review the result or adjust the goal, then run it again."}
          </p>
        </div>
      )}
    </section>
  );
}

export function GoalCard({ loop, thread, onEdit }: { loop: Loop; thread: Thread | null; onEdit(): void }) {
  const { actions } = useLoops();
  const toast = useToast();
  const [deleting, setDeleting] = useState(false);
  useViewedGoal(loop);
  const running = loop.status === "running";
  const run = async () => {
    const error = await actions.run(loop.id);
    if (error) toast.show(error, "error");
  };

  return (
    <article className="goal-card" data-status={loop.status}>
      <header className="goal-card-head">
        <span className={`goal-dot dot-${loop.status}`} aria-hidden />
        <h2 className="goal-card-name" title={loop.goal}>
          {loopDisplayName(loop)}
        </h2>
        {loop.engine === "local" && (
          <span className="goal-chip goal-chip-local" title="Runs on the AI machine — no metered tokens">
            local
          </span>
        )}
        <span className="goal-chip goal-status-chip">{goalChip(loop)}</span>
        {running ? (
          <Button size="sm" variant="danger" icon="stop" onClick={() => actions.stop(loop.id)}>
            Stop
          </Button>
        ) : (
          <Button size="sm" variant="primary" onClick={() => void run()}>
            {loop.status === "idle" ? "Run" : "Run again"}
          </Button>
        )}
        <IconButton icon="edit" size={14} label="Edit goal" disabled={running} onClick={onEdit} />
        <IconButton icon="trash" size={14} label="Delete goal" danger onClick={() => setDeleting(true)} />
      </header>
      <div className="goal-overview">
        <span className="goal-overview-title">{runOverviewTitle(loop)}</span>
        <span className="goal-overview-passes">
          {loop.pass > 0 ? `Pass ${loop.pass} / ${loop.maxPasses}` : `Up to ${loop.maxPasses} passes`}
        </span>
      </div>
      <PassStrip loop={loop} />
      <details className="goal-definition" open={!thread}>
        <summary>Definition of done</summary>
        <p className="goal-definition-goal">{loop.goal}</p>
        <CriteriaList loop={loop} />
        {loop.check.trim() && <code className="goal-definition-check">{loop.check}</code>}
        {loop.criteria.length === 0 && !loop.check.trim() && (
          <p className="goal-definition-none">The agent decides when this goal is done.</p>
        )}
      </details>
      {loop.note && <div className={`goal-note note-${loop.status}`}>{loop.note}</div>}
      <Activity loop={loop} thread={thread} />
      <ConfirmDialog
        open={deleting}
        title="Delete this goal?"
        body={
          running
            ? "It's running — deleting stops it. Changes it already made stay in the folder."
            : "Its setup and last transcript go away. Changes it made stay in the folder."
        }
        confirmText="Delete goal"
        danger
        onConfirm={() => {
          dropGoalDraft(loop.id);
          actions.deleteLoop(loop.id);
        }}
        onClose={() => setDeleting(false)}
      />
    </article>
  );
}
