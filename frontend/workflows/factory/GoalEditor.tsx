// The form of a Factory goal: the outcome, how to prove it (criteria and a test command), how
// each pass works, and the engine, pass limit, model and access it runs with.
import { useState } from "react";
import type { Project } from "../../state/types";
import { useAppSelector } from "../../ui/app-store";
import { Button } from "../../ui/Button";
import { LimitNote } from "../../ui/LimitNote";
import { SettingSwitch } from "../../ui/settings-blocks";
import { defaultMachine, machineLabel, type AiMachine } from "../model/machines";
import { MAX_GOAL_PASSES, readPassLimit } from "../model/goalViews";
import { goodWhenLine, normaliseCriteria, type Loop } from "../model/loops";
import { providerModelChoices, providerOfEngine } from "../model/modelPickers";
import type { CatalogState } from "../useModelCatalog";
import { useDefaultMachineCatalog } from "../useModelCatalog";
import { ModelSelect } from "../views/RunOptions";
import { dropGoalDraft, draftFromLoop, goalDraft, keepGoalDraft, type GoalDraft } from "./goalDrafts";

const CRITERIA_LIMIT = 12;
/** The goal's name and test command are stored up to these lengths; the fields stop at the same place. */
const NAME_MAX = 60;
const CHECK_MAX = 500;

export interface GoalEditorProps {
  project: Project;
  loop: Loop;
  onSave(id: string, draft: GoalDraft): void;
  onSaveAndRun(id: string, draft: GoalDraft): void;
  onCancel(): void;
}

function criteriaLines(text: string): number {
  return text.split("\n").filter((l) => l.trim() !== "").length;
}

/** The AI machine's line under the engine: its name, its context and why retries are cheap. */
export function machineHint(machine: AiMachine | null, catalog: CatalogState): string {
  if (!machine) return "No AI machine yet — add one in Settings → AI Machines.";
  const name = machineLabel(machine);
  if (catalog.loading) return `Checking ${name}…`;
  if (catalog.error) return `${name} — ${catalog.error}`;
  const context = catalog.context ? ` · ${Math.round(catalog.context / 1024)}k context` : "";
  return `Runs on ${name}${context} — unmetered, so retries cost nothing but time.`;
}

/** What the pass limit and the access mean for this goal. */
export function passLimitHint(maxPasses: number, permission: GoalDraft["permission"]): string {
  const ceiling = maxPasses === 1 ? "one pass, no retry" : `${maxPasses} passes is just the ceiling`;
  const access =
    permission === "full"
      ? "Full access lets it run commands (builds, tests) as well as edit."
      : "Edit-only: it changes files, and the test command is what runs anything.";
  return `It stops the moment the test passes — ${ceiling}. ${access}`;
}

export function GoalEditor({ project, loop, onSave, onSaveAndRun, onCancel }: GoalEditorProps) {
  const [draft, setDraft] = useState<GoalDraft>(() => goalDraft(loop.id) ?? draftFromLoop(loop));
  const machine = useAppSelector((s) => defaultMachine(s.settings));
  const catalog = useDefaultMachineCatalog(draft.engine === "local" && machine !== null);
  const set = (patch: Partial<GoalDraft>) => {
    const next = { ...draft, ...patch };
    setDraft(next);
    keepGoalDraft(loop.id, next);
  };

  const blank = draft.goal.trim() === "";
  const passLimit = readPassLimit(draft.maxPasses);
  const passes = passLimit.passes;
  const criteria = normaliseCriteria(draft.criteria);
  const goodWhen = goodWhenLine({ criteria, check: draft.check });
  const weak = criteria.length === 0 && draft.check.trim() === "";
  const submit = () => {
    if (blank) return;
    dropGoalDraft(loop.id);
    onSaveAndRun(loop.id, draft);
  };

  return (
    <form
      className="goal-editor"
      aria-label="Edit goal"
      onSubmit={(e) => {
        e.preventDefault();
        submit();
      }}
    >
      <div className="goal-editor-head">
        <h3>What should Factory deliver?</h3>
        <p>Give it a clear outcome and a way to prove the work is done.</p>
      </div>
      <label className="editor-field">
        <span>Goal</span>
        <textarea
          data-autofocus
          aria-label="Goal"
          rows={3}
          maxLength={8_000}
          value={draft.goal}
          onChange={(e) => set({ goal: e.target.value, touched: draft.touched || e.target.value !== "" })}
        />
      </label>
      <fieldset className="editor-group">
        <legend>Definition of done</legend>
        <label className="editor-field">
          <span>Criteria</span>
          <textarea aria-label="Criteria" rows={3} value={draft.criteria} onChange={(e) => set({ criteria: e.target.value })} />
          <small>one per line — all must pass</small>
          {criteriaLines(draft.criteria) > CRITERIA_LIMIT && (
            <small className="editor-note">{`Only the first ${CRITERIA_LIMIT} lines count.`}</small>
          )}
        </label>
        <label className="editor-field">
          <span>Test command</span>
          <input
            maxLength={CHECK_MAX}
            placeholder={project.checkCommand?.trim() || "npm test"}
            value={draft.check}
            onChange={(e) => set({ check: e.target.value })}
          />
          <LimitNote value={draft.check} max={CHECK_MAX} />
        </label>
        <div className={weak ? "goal-good-when is-weak" : "goal-good-when"}>{goodWhen}</div>
        <div className="goal-editor-summary">
          {[
            draft.engine === "local" ? "AI machine" : "Claude",
            `${passes} passes max`,
            draft.permission === "full" ? "Full access" : "Edit files",
          ].join(" · ")}
        </div>
      </fieldset>
      <label className="editor-field">
        <span>How to work each pass</span>
        <textarea rows={3} maxLength={8_000} value={draft.steps} onChange={(e) => set({ steps: e.target.value })} />
      </label>
      <div className="goal-editor-grid">
        <label className="editor-field">
          <span>Engine</span>
          <select value={draft.engine} onChange={(e) => set({ engine: e.target.value === "local" ? "local" : "claude", model: "" })}>
            <option value="claude">Claude</option>
            <option value="local">AI machine (local)</option>
          </select>
        </label>
        <label className="editor-field">
          <span>Maximum passes</span>
          <input
            type="number"
            min={1}
            max={MAX_GOAL_PASSES}
            value={draft.maxPasses}
            aria-describedby={passLimit.note ? `goal-passes-note-${loop.id}` : undefined}
            onChange={(e) => set({ maxPasses: e.target.value })}
            // Leaving the field shows the number that will be used.
            onBlur={() => passLimit.note && set({ maxPasses: String(passLimit.passes) })}
          />
          {passLimit.note && (
            <span className="editor-field-note" id={`goal-passes-note-${loop.id}`} role="status">
              {passLimit.note}
            </span>
          )}
        </label>
        <label className="editor-field">
          <span>Model</span>
          <ModelSelect
            value={draft.model}
            choices={providerModelChoices(providerOfEngine(draft.engine), catalog.models, draft.model)}
            onChange={(model) => set({ model })}
          />
        </label>
        <label className="editor-field">
          <span>Access</span>
          <select value={draft.permission} onChange={(e) => set({ permission: e.target.value === "full" ? "full" : "acceptEdits" })}>
            <option value="acceptEdits">Edit files</option>
            <option value="full">Full access</option>
          </select>
        </label>
        <label className="editor-field">
          <span>Name</span>
          <input maxLength={NAME_MAX} placeholder="From the goal" value={draft.name} onChange={(e) => set({ name: e.target.value })} />
          <LimitNote value={draft.name} max={NAME_MAX} />
        </label>
      </div>
      <div className="editor-switch">
        <SettingSwitch label="Fresh context each pass" checked={draft.freshEachPass} onChange={(freshEachPass) => set({ freshEachPass })} />
        {/* The switch carries the name; its text beside it toggles it too, as a check box's label does. */}
        <span aria-hidden onClick={() => set({ freshEachPass: !draft.freshEachPass })}>
          Fresh context each pass
        </span>
      </div>
      {draft.engine === "local" && <div className="editor-note">{machineHint(machine, catalog)}</div>}
      <div className="editor-note">{passLimitHint(passes, draft.permission)}</div>
      {blank && draft.touched && <div className="editor-error">Give the loop a goal first.</div>}
      <div className="goal-editor-actions">
        {loop.goal.trim() !== "" && (
          <Button
            variant="ghost"
            onClick={() => {
              dropGoalDraft(loop.id);
              onCancel();
            }}
          >
            Cancel
          </Button>
        )}
        <Button
          disabled={blank}
          onClick={() => {
            dropGoalDraft(loop.id);
            onSave(loop.id, draft);
          }}
        >
          Save
        </Button>
        <Button variant="primary" type="submit" disabled={blank}>
          Save &amp; run
        </Button>
      </div>
    </form>
  );
}
