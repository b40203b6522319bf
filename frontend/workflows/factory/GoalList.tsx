// The list of a project's goals: state, name, goal, passes, engine and progress.
import { classNames } from "../../ui/Button";
import { GOAL_STATUS_LABELS, goalEngineLabel, goalProgress } from "../model/goalViews";
import { loopDisplayName, type Loop } from "../model/loops";

export function GoalListEntry({ loop, selected, onSelect }: { loop: Loop; selected: boolean; onSelect(): void }) {
  return (
    <button type="button" className={classNames("goal-entry", selected && "is-selected")} data-status={loop.status} onClick={onSelect}>
      <span className="goal-entry-head">
        <span className={`goal-dot dot-${loop.status}`} aria-hidden />
        <span className="goal-entry-status">{GOAL_STATUS_LABELS[loop.status]}</span>
        {loop.unread && <span className="goal-entry-unread" aria-label="Unread" />}
      </span>
      <span className="goal-entry-name">{loopDisplayName(loop)}</span>
      <span className="goal-entry-goal">{loop.goal.trim() || "Add an outcome and success checks"}</span>
      <span className="goal-entry-meta">
        <span>{loop.pass > 0 ? `Pass ${loop.pass} of ${loop.maxPasses}` : `${loop.maxPasses} passes max`}</span>
        <span>{goalEngineLabel(loop)}</span>
      </span>
      <span className="goal-progress" aria-hidden>
        <span className="goal-progress-fill" style={{ width: `${Math.round(goalProgress(loop) * 100)}%` }} />
      </span>
    </button>
  );
}
