// A workflow's routines: each with its switch, schedule, next and last run, and its actions.
import { useState } from "react";
import { Button, IconButton } from "../../ui/Button";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { Modal } from "../../ui/Modal";
import { useToast } from "../../ui/toasts";
import { routineLabel } from "../model/routines";
import type { Routine, WorkflowAgent } from "../model/threadsState";
import { agoText, whenText } from "../model/viewFormats";
import { useThreads } from "../threads";
import { RoutineEditor } from "./RoutineEditor";

export const ROUTINES_EMPTY =
  "No routines yet. A routine sends this agent the same request on a schedule — every few hours, or at a set time on the days you choose — and each run lands here as its own conversation.";
export const ROUTINES_FOOT =
  "Routines run only while Halvex Desktop is open. A run that was missed while it was closed fires once the next time you launch it — never as a backlog.";

function nextText(r: Routine): string {
  if (!r.enabled) return "Paused";
  return r.nextRunAt ? `Next ${whenText(r.nextRunAt)}` : "Not scheduled";
}

function RoutineRow({ routine, agent, onEdit, onDelete }: { routine: Routine; agent: WorkflowAgent; onEdit(): void; onDelete(): void }) {
  const { actions } = useThreads();
  const toast = useToast();
  const [starting, setStarting] = useState(false);
  const runNow = async () => {
    setStarting(true);
    const error = await actions.runRoutineNow(routine.id);
    setStarting(false);
    if (error) toast.show(error, "error");
    else toast.show(`Started "${routine.name}".`, "success");
  };
  const openLast = () => {
    if (!routine.lastThreadId) return;
    actions.selectAgent(agent.id);
    actions.selectThread(`agent:${agent.id}`, routine.lastThreadId);
  };
  return (
    <li className="routine-row">
      <button
        type="button"
        role="switch"
        aria-checked={routine.enabled}
        aria-label={routine.enabled ? "Pause routine" : "Enable routine"}
        title={routine.enabled ? "Pause routine" : "Enable routine"}
        className={routine.enabled ? "setting-switch on" : "setting-switch"}
        onClick={() => actions.saveRoutine({ id: routine.id, enabled: !routine.enabled })}
      >
        <span className="setting-switch-knob" />
      </button>
      <div className="routine-row-text">
        <span className="routine-row-name">{routine.name}</span>
        <span className="routine-row-schedule">{routineLabel(routine.schedule)}</span>
        <span className="routine-row-next">{nextText(routine)}</span>
        {routine.lastRunAt && routine.lastThreadId ? (
          <button type="button" className="link-btn routine-row-last" onClick={openLast}>
            {`Last run ${agoText(routine.lastRunAt)}`}
          </button>
        ) : (
          <span className="routine-row-last">{routine.lastRunAt ? `Last run ${agoText(routine.lastRunAt)}` : "Never run"}</span>
        )}
      </div>
      <Button size="sm" disabled={starting} onClick={() => void runNow()}>
        {starting ? "Running…" : "Run now"}
      </Button>
      <IconButton icon="edit" size={13} label="Edit routine" onClick={onEdit} />
      <IconButton icon="trash" size={13} label="Delete routine" danger onClick={onDelete} />
    </li>
  );
}

export function RoutinesPanel({ agent, onClose }: { agent: WorkflowAgent; onClose(): void }) {
  const { state, actions } = useThreads();
  const [editing, setEditing] = useState<Routine | "new" | null>(null);
  const [deleting, setDeleting] = useState<Routine | null>(null);
  const routines = state.routines.filter((r) => r.agentId === agent.id);
  return (
    <>
      <Modal
        open={editing === null && deleting === null}
        title="Routines"
        onClose={onClose}
        headerAction={
          <Button size="sm" variant="primary" icon="plus" onClick={() => setEditing("new")}>
            New routine
          </Button>
        }
        footer={<div className="routines-foot">{ROUTINES_FOOT}</div>}
      >
        {routines.length === 0 ? (
          <p className="routines-empty">{ROUTINES_EMPTY}</p>
        ) : (
          <ul className="routines-list">
            {routines.map((r) => (
              <RoutineRow key={r.id} routine={r} agent={agent} onEdit={() => setEditing(r)} onDelete={() => setDeleting(r)} />
            ))}
          </ul>
        )}
      </Modal>
      {editing && <RoutineEditor agent={agent} routine={editing === "new" ? null : editing} onClose={() => setEditing(null)} />}
      <ConfirmDialog
        open={deleting !== null}
        title="Delete this routine?"
        body="Conversations from its earlier runs are kept."
        confirmText="Delete routine"
        danger
        onConfirm={() => deleting && actions.deleteRoutine(deleting.id)}
        onClose={() => setDeleting(null)}
      />
    </>
  );
}
