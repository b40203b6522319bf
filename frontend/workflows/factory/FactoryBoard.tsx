// The Factory mode of a project: its goals with their filters, and the selected goal's card or
// form. Goals and their runs come from the goals provider; this keeps the filter, the selection
// and which goal is being edited.
import { readPassLimit } from "../model/goalViews";
import { useReducer, useState } from "react";
import type { Project } from "../../state/types";
import { Button, classNames } from "../../ui/Button";
import { useToast } from "../../ui/toasts";
import { emptyFilterText, GOAL_FILTERS, goalMatches, type GoalFilter } from "../model/goalViews";
import { LOOPS_PER_PROJECT, type Loop, type LoopFields } from "../model/loops";
import { useLoops } from "../loops";
import { useThreads } from "../threads";
import { GoalCard } from "./GoalCard";
import { goalDraft, type GoalDraft } from "./goalDrafts";
import { GoalEditor } from "./GoalEditor";
import { GoalListEntry } from "./GoalList";
import "../views/workflows.css";
import "./factory.css";

export function fieldsOfDraft(d: GoalDraft): LoopFields {
  return {
    name: d.name,
    goal: d.goal,
    criteria: d.criteria,
    steps: d.steps,
    check: d.check,
    maxPasses: readPassLimit(d.maxPasses).passes,
    freshEachPass: d.freshEachPass,
    model: d.model || null,
    engine: d.engine,
    permission: d.permission,
  };
}

const STEPS: [string, string][] = [
  ["01", "Define the goal"],
  ["02", "Set the checks"],
  ["03", "Review the result"],
];

function FirstGoal({ onCreate }: { onCreate(): void }) {
  return (
    <div className="factory-first">
      <h3>A clear goal. A checkable result.</h3>
      <p>Describe the outcome and how to verify it. Factory works in passes, using each failed check to guide the next attempt.</p>
      <ol className="factory-steps">
        {STEPS.map(([n, text]) => (
          <li key={n}>
            <span className="factory-step-n">{n}</span>
            {text}
          </li>
        ))}
      </ol>
      <Button variant="primary" icon="plus" onClick={onCreate}>
        Create your first goal
      </Button>
    </div>
  );
}

function EmptyFilter({ filter, onAll }: { filter: GoalFilter; onAll(): void }) {
  return (
    <div className="factory-empty-filter">
      <strong>{emptyFilterText(filter)}</strong>
      <span>{filter === "attention" ? "Nothing needs your attention" : "Nothing here yet"}</span>
      <span>Choose another filter to see your goals.</span>
      <Button size="sm" variant="ghost" onClick={onAll}>
        View all goals
      </Button>
    </div>
  );
}

/** The form shows while editing, and for a goal that was never run and has no goal yet. */
function showsForm(loop: Loop, editing: string | null, hasThread: boolean): boolean {
  return editing === loop.id || goalDraft(loop.id) !== undefined || (!hasThread && loop.goal.trim() === "");
}

export default function FactoryBoard({ project }: { project: Project }) {
  const { loopsFor, actions } = useLoops();
  const { state } = useThreads();
  const toast = useToast();
  const [filter, setFilter] = useState<GoalFilter>("all");
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [editing, setEditing] = useState<string | null>(null);
  // A dropped draft changes what shows even when `editing` was already clear.
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const closeForm = () => {
    setEditing(null);
    redraw();
  };

  const goals = loopsFor(project.id);
  const shown = goals.filter((l) => goalMatches(l, filter));
  const selected = shown.find((l) => l.id === selectedId) ?? shown[0] ?? null;
  const thread = selected?.threadId ? (state.threads.find((t) => t.id === selected.threadId) ?? null) : null;
  const full = goals.length >= LOOPS_PER_PROJECT;
  const anyRunning = goals.some((l) => l.status === "running");

  const newGoal = () => {
    const created = actions.createLoop(project.id, { check: project.checkCommand?.trim() ?? "" });
    if (!created) {
      toast.show(`A project holds up to ${LOOPS_PER_PROJECT} goals.`, "error");
      return;
    }
    setFilter("all");
    setSelectedId(created.id);
    setEditing(created.id);
  };

  const save = (id: string, d: GoalDraft) => {
    actions.updateLoop(id, fieldsOfDraft(d));
    closeForm();
  };
  const saveAndRun = async (id: string, d: GoalDraft) => {
    actions.updateLoop(id, fieldsOfDraft(d));
    closeForm();
    const error = await actions.run(id);
    if (error) toast.show(error, "error");
  };

  return (
    <div className="factory-board">
      <header className="factory-head">
        <div className="factory-head-text">
          <div className="factory-project">{`${project.name} / Factory`}</div>
          <h2>Set a goal. Let it work.</h2>
          <p>Build, check, and improve until your definition of done passes.</p>
        </div>
        <Button
          variant="primary"
          icon="plus"
          disabled={full}
          title={full ? `A project holds up to ${LOOPS_PER_PROJECT} goals.` : undefined}
          onClick={newGoal}
        >
          New goal
        </Button>
      </header>
      {goals.length === 0 ? (
        <FirstGoal onCreate={newGoal} />
      ) : (
        <div className="factory-body">
          <aside className="factory-list" aria-label="Goals">
            <div className="factory-filters" role="tablist">
              {GOAL_FILTERS.map((f) => (
                <button
                  key={f.id}
                  type="button"
                  role="tab"
                  aria-selected={filter === f.id}
                  className={classNames("factory-filter", filter === f.id && "is-on")}
                  onClick={() => setFilter(f.id)}
                >
                  {f.id === "running" && anyRunning && <span className="spinner" aria-hidden />}
                  {f.label}
                  <span className="factory-filter-count">{goals.filter((l) => goalMatches(l, f.id)).length}</span>
                </button>
              ))}
            </div>
            {shown.length === 0 ? (
              <EmptyFilter filter={filter} onAll={() => setFilter("all")} />
            ) : (
              shown.map((l) => <GoalListEntry key={l.id} loop={l} selected={l.id === selected?.id} onSelect={() => setSelectedId(l.id)} />)
            )}
          </aside>
          <section className="factory-goal">
            {selected &&
              (showsForm(selected, editing, thread !== null) && selected.status !== "running" ? (
                <GoalEditor
                  key={selected.id}
                  project={project}
                  loop={selected}
                  onSave={save}
                  onSaveAndRun={(id, d) => void saveAndRun(id, d)}
                  onCancel={closeForm}
                />
              ) : (
                <GoalCard key={selected.id} loop={selected} thread={thread} onEdit={() => setEditing(selected.id)} />
              ))}
          </section>
        </div>
      )}
    </div>
  );
}
