// Token usage of earlier coding-CLI sessions, by week or month. It never shows an error: a failed
// first load hides the card, a failed refresh keeps the last data.
import { useEffect, useRef, useState } from "react";
import { fetchDailyUsage } from "../../services/usage";
import { classNames } from "../../ui/Button";
import { Icon } from "../../ui/Icon";
import { foldUsage, formatCost, formatTokens, USAGE_DAYS, type DailyUsage, type UsageGrouping } from "./usage";

const OUT_COLOUR = "#34d399";

export function UsageCard() {
  const [rows, setRows] = useState<DailyUsage[]>([]);
  const [status, setStatus] = useState<"loading" | "ready" | "failed">("loading");
  const [refreshing, setRefreshing] = useState(false);
  const [grouping, setGrouping] = useState<UsageGrouping>("week");
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    fetchDailyUsage(USAGE_DAYS).then(
      (list) => {
        if (!live.current) return;
        setRows(list);
        setStatus("ready");
      },
      () => live.current && setStatus("failed"),
    );
    return () => {
      live.current = false;
    };
  }, []);

  if (status !== "ready") return null;

  const refresh = () => {
    setRefreshing(true);
    fetchDailyUsage(USAGE_DAYS)
      .then((list) => live.current && setRows(list))
      .catch(() => {})
      .finally(() => live.current && setRefreshing(false));
  };

  const sum = foldUsage(rows, grouping, Date.now());
  const unit = grouping === "week" ? "week" : "month";
  const largest = Math.max(1, ...sum.periods.map((p) => p.total));
  return (
    <section className="home-card usage-card" aria-label="Previous task usage">
      <div className="home-card-head">
        <Icon name="sparkles" size={15} />
        <h2>Previous task usage</h2>
        <span className="home-spacer" />
        <select aria-label="Group token usage by" value={grouping} onChange={(e) => setGrouping(e.target.value as UsageGrouping)}>
          <option value="week">Weekly</option>
          <option value="month">Monthly</option>
        </select>
        <button
          type="button"
          className={classNames("icon-btn", refreshing && "spinning")}
          title="Refresh"
          aria-label="Refresh usage"
          disabled={refreshing}
          onClick={refresh}
        >
          <Icon name="refresh" size={14} />
        </button>
      </div>
      {sum.total === 0 ? (
        <p className="usage-empty">
          No previous task usage. Current Revu Didarev usage and budgets appear in each project&apos;s Factory view.
        </p>
      ) : (
        <>
          <div className="usage-figures">
            <div className="usage-figure">
              <span className="usage-label">
                <i className="usage-dot" style={{ background: "var(--accent)" }} /> Tokens in
              </span>
              <strong>{formatTokens(sum.input)}</strong>
              {sum.cached > 0 && <span className="usage-sub">{formatTokens(sum.cached)} cached</span>}
            </div>
            <div className="usage-figure">
              <span className="usage-label">
                <i className="usage-dot" style={{ background: OUT_COLOUR }} /> Tokens out
              </span>
              <strong>{formatTokens(sum.output)}</strong>
            </div>
            <div className="usage-figure">
              <span className="usage-label">Est. cost</span>
              <strong>{formatCost(sum.cost)}</strong>
            </div>
            <div className="usage-figure">
              <span className="usage-label">{grouping === "week" ? "Avg / week" : "Avg / month"}</span>
              <strong>{formatTokens(sum.total / sum.periods.length)}</strong>
              <span className="usage-sub">{sum.activeDays} active days</span>
            </div>
          </div>
          <div className="usage-chart" role="img" aria-label={`Recorded tokens per ${unit}`}>
            <div className="usage-plot">
              <i className="usage-grid half" />
              <i className="usage-grid base" />
              {sum.periods.map((p) => (
                <div key={p.key} className="usage-col" title={`${p.label} — ${p.total} tokens (${p.input} in / ${p.output} out)`}>
                  {p.total > 0 ? (
                    <div className="usage-bar" style={{ height: `${(p.total / largest) * 96}%` }}>
                      <i style={{ flexGrow: p.output, background: OUT_COLOUR }} />
                      <i style={{ flexGrow: p.input, background: "var(--accent)" }} />
                    </div>
                  ) : (
                    <div className="usage-stub" />
                  )}
                </div>
              ))}
            </div>
            <div className="usage-labels">
              {sum.periods.map((p) => (
                <span key={p.key}>{p.label}</span>
              ))}
            </div>
            <div className="usage-legend">
              <span>
                <i className="usage-dot" style={{ background: "var(--accent)" }} /> In
              </span>
              <span>
                <i className="usage-dot" style={{ background: OUT_COLOUR }} /> Out
              </span>
            </div>
          </div>
        </>
      )}
    </section>
  );
}
