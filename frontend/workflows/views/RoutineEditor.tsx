// The dialog that creates or edits a routine: its name, what to do on each run, and a daily
// time on chosen days or an interval, with a preview of the next run.
import { useState } from "react";
import { Button, classNames } from "../../ui/Button";
import { LimitNote } from "../../ui/LimitNote";
import { Modal } from "../../ui/Modal";
import { RadioCard } from "../../ui/settings-blocks";
import { checkRoutineForm, routineFormFrom, type RoutineForm } from "../model/routineForm";
import type { Routine, WorkflowAgent } from "../model/threadsState";
import { titleFromText } from "../model/transcript";
import { whenText } from "../model/viewFormats";
import { useThreads } from "../threads";

const DAYS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];
const PROMPT_MAX = 8_000;
/** A routine name is cut here when it is stored; the field stops at the same place. */
const ROUTINE_NAME_MAX = 80;

export const PLAN_FIRST_CAUTION =
  "This agent is set to Plan first, so every run will stop with a plan and wait for your approval before it changes anything. Switch the agent to Auto-accept edits if the routine should finish on its own.";

export function RoutineEditor({ agent, routine, onClose }: { agent: WorkflowAgent; routine: Routine | null; onClose(): void }) {
  const { actions } = useThreads();
  const [form, setForm] = useState<RoutineForm>(() => routineFormFrom(routine));
  const [tried, setTried] = useState(false);
  const set = (patch: Partial<RoutineForm>) => setForm((f) => ({ ...f, ...patch }));
  const check = checkRoutineForm(form);

  const save = () => {
    setTried(true);
    if (check.error || !check.schedule) return;
    actions.saveRoutine({
      id: routine?.id,
      agentId: agent.id,
      name: form.name.trim() || titleFromText(form.prompt, "Untitled routine"),
      prompt: form.prompt,
      schedule: check.schedule,
    });
    onClose();
  };

  const toggleDay = (d: number) => set({ days: form.days.includes(d) ? form.days.filter((x) => x !== d) : [...form.days, d] });

  return (
    <Modal
      open
      title={routine ? "Edit routine" : "New routine"}
      onClose={onClose}
      footer={
        <>
          <Button variant="ghost" onClick={onClose}>
            Cancel
          </Button>
          <Button variant="primary" onClick={save}>
            {routine ? "Save changes" : "Create routine"}
          </Button>
        </>
      }
    >
      <form
        className="routine-editor"
        onSubmit={(e) => {
          e.preventDefault();
          save();
        }}
      >
        {agent.permission === "plan" && <div className="editor-caution">{PLAN_FIRST_CAUTION}</div>}
        <label className="editor-field">
          <span>Name</span>
          <input data-autofocus maxLength={ROUTINE_NAME_MAX} value={form.name} onChange={(e) => set({ name: e.target.value })} />
          <LimitNote value={form.name} max={ROUTINE_NAME_MAX} />
        </label>
        <label className="editor-field">
          <span>What to do each run</span>
          <textarea rows={5} maxLength={PROMPT_MAX} value={form.prompt} onChange={(e) => set({ prompt: e.target.value })} />
          <small className="editor-counter">{`${form.prompt.length} / ${PROMPT_MAX}`}</small>
        </label>
        <fieldset className="editor-group" role="radiogroup" aria-label="Schedule">
          <legend>Schedule</legend>
          <RadioCard selected={form.kind === "daily"} onSelect={() => set({ kind: "daily" })} title="Daily at a time" />
          {form.kind === "daily" && (
            <div className="routine-daily">
              <input type="time" aria-label="Time of day" value={form.time} onChange={(e) => set({ time: e.target.value })} />
              <div className="routine-days">
                {DAYS.map((name, d) => (
                  <button
                    key={name}
                    type="button"
                    aria-pressed={form.days.includes(d)}
                    className={classNames("routine-day", form.days.includes(d) && "is-on")}
                    onClick={() => toggleDay(d)}
                  >
                    {name}
                  </button>
                ))}
              </div>
              <small>No days selected means every day.</small>
            </div>
          )}
          <RadioCard selected={form.kind === "interval"} onSelect={() => set({ kind: "interval" })} title="Every N minutes / hours" />
          {form.kind === "interval" && (
            <div className="routine-interval">
              <input type="number" aria-label="How often" min={1} value={form.every} onChange={(e) => set({ every: e.target.value })} />
              <select aria-label="Unit" value={form.unit} onChange={(e) => set({ unit: e.target.value as RoutineForm["unit"] })}>
                <option value="minutes">minutes</option>
                <option value="hours">hours</option>
              </select>
            </div>
          )}
        </fieldset>
        {check.note && <div className="editor-note">{check.note}</div>}
        <div className="routine-preview">
          {check.next ? `Next run ${whenText(check.next)}` : "Finish the schedule to see when it will run."}
        </div>
        {check.error && (tried || form.prompt.trim() !== "") && (
          <div className="editor-error" role="alert">
            {check.error}
          </div>
        )}
      </form>
    </Modal>
  );
}
