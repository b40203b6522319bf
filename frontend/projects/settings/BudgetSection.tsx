// The daily budget: a cap on what Agents-mode turns may spend per day, today's spend against it
// and a chart of the last two weeks from the spend ledger.
import { useEffect, useRef, useState } from "react";
import type { Project } from "../../state/types";
import { classNames } from "../../ui/Button";
import { SettingsGroup } from "../../ui/settings-blocks";
import { useThreads } from "../../workflows/threads";
import { BUDGET_CHART_DAYS, BUDGET_MAX_USD, capOf, formatUsd, readCapInput, spendDays } from "../model/proofGate";

const capText = (cap: number | null) => (cap === null ? "" : String(cap));
const dayLabel = (date: Date) => date.toLocaleDateString(undefined, { month: "short", day: "numeric" });

export function BudgetSection({ project }: { project: Project }) {
  const {
    state,
    prefsFor,
    spentTodayFor,
    actions: { setPrefs },
  } = useThreads();
  const cap = capOf(prefsFor(project.id).dailyBudgetUsd);
  const [field, setField] = useState(capText(cap));
  const [message, setMessage] = useState<string | null>(null);
  // Why the field now shows something other than what was typed, until the next edit.
  const [note, setNote] = useState<string | null>(null);
  useEffect(() => setField(capText(cap)), [cap]);
  // Enter and then leaving the field commit once: the second would read back the corrected amount
  // and take away the note that says why it was corrected.
  const edited = useRef(false);

  const commit = () => {
    if (!edited.current) return;
    edited.current = false;
    const input = readCapInput(field);
    if (input.kind === "invalid") {
      setMessage("Enter a positive dollar amount, or leave it blank for no cap.");
      return;
    }
    setMessage(null);
    setNote(input.kind === "set" ? input.note : null);
    if (input.kind === "clear") {
      setField("");
      if (cap !== null) setPrefs(project.id, { dailyBudgetUsd: undefined });
      return;
    }
    setField(input.text);
    if (input.cap !== cap) setPrefs(project.id, { dailyBudgetUsd: input.cap ?? undefined });
  };

  const spent = spentTodayFor(project.id);
  const reached = cap !== null && spent >= cap;
  const days = spendDays(state.ledger[project.id], new Date());
  const total = days.reduce((sum, d) => sum + d.amount, 0);
  const highest = Math.max(0, ...days.map((d) => d.amount));

  return (
    <SettingsGroup
      title="Daily budget"
      description="The meter counts agent turns run from Agents mode — those headless runs report their cost. Terminal panes are not metered here. Once today's spend reaches the cap, new turns and routines wait until tomorrow or until you raise it."
    >
      <div className="field">
        <label className="field-label" htmlFor={`ps-cap-${project.id}`}>
          Daily cap (USD)
        </label>
        <input
          id={`ps-cap-${project.id}`}
          className="text-input ps-cap"
          inputMode="decimal"
          placeholder="No cap"
          value={field}
          aria-invalid={message !== null}
          onChange={(e) => {
            edited.current = true;
            setField(e.target.value);
            setNote(null);
          }}
          onBlur={commit}
          onKeyDown={(e) => e.key === "Enter" && commit()}
        />
        {message ? (
          <span className="ps-error" role="alert">
            {message}
          </span>
        ) : note ? (
          <span className="ps-help" role="status">
            {note}
          </span>
        ) : (
          <span className="ps-faint">Blank or 0 = no cap · max {formatUsd(BUDGET_MAX_USD)}</span>
        )}
      </div>
      <div className="ps-row ps-wrap">
        <span>
          Today: {formatUsd(spent)}
          {cap !== null && ` of ${formatUsd(cap)}`}
        </span>
        {cap !== null && (
          <span className={classNames("ps-chip", reached && "ps-chip-bad")}>
            {reached ? "Cap reached" : `${Math.round((spent / cap) * 100)}%`}
          </span>
        )}
      </div>
      {cap !== null && (
        <div
          className={classNames("ps-meter", reached && "is-over")}
          role="progressbar"
          aria-label="Today's spend against the daily cap"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={Math.round(Math.min(100, (spent / cap) * 100))}
        >
          <div style={{ width: `${Math.min(100, (spent / cap) * 100)}%` }} />
        </div>
      )}
      <div className="ps-chart-head">
        <span>Last {BUDGET_CHART_DAYS} days</span>
        <span className="ps-faint">{formatUsd(total)} total</span>
      </div>
      {highest > 0 ? (
        <>
          <div
            className="ps-chart"
            role="img"
            aria-label={`Daily spend for the last ${BUDGET_CHART_DAYS} days, ${formatUsd(total)} in total, highest day ${formatUsd(highest)}`}
          >
            {days.map((d, i) => (
              <div key={d.key} className="ps-chart-col" title={`${dayLabel(d.date)} — ${formatUsd(d.amount)}`}>
                {d.amount > 0 && (
                  <div
                    className={classNames("ps-chart-bar", i === days.length - 1 && "is-today")}
                    style={{ height: `${Math.max(4, (d.amount / highest) * 100)}%` }}
                  />
                )}
              </div>
            ))}
          </div>
          <div className="ps-chart-axis ps-faint">
            <span>{dayLabel(days[0].date)}</span>
            <span>Today</span>
          </div>
        </>
      ) : (
        <p className="ps-faint">No metered spend in the last {BUDGET_CHART_DAYS} days.</p>
      )}
    </SettingsGroup>
  );
}
