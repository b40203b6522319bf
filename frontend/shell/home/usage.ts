// Folding daily token usage into the usage card's weekly or monthly bars, and the card's figures.
import type { DailyUsageRow } from "../../services/usage";

export type DailyUsage = DailyUsageRow;

export interface UsagePeriod {
  key: string;
  label: string;
  input: number;
  output: number;
  total: number;
}

export type UsageGrouping = "week" | "month";

export const WEEKLY_PERIODS = 12;
export const MONTHLY_PERIODS = 6;
export const USAGE_DAYS = 190;

const DAY_MS = 86_400_000;

function isoDate(ms: number): string {
  return new Date(ms).toISOString().slice(0, 10);
}

/** The Monday (UTC) of the week holding `ms`, as midnight UTC. */
function mondayOf(ms: number): number {
  const midnight = Math.floor(ms / DAY_MS) * DAY_MS;
  const weekday = (new Date(midnight).getUTCDay() + 6) % 7; // Monday 0 … Sunday 6
  return midnight - weekday * DAY_MS;
}

/** The empty periods ending with the current one, oldest first. */
export function usagePeriods(grouping: UsageGrouping, now: number, locale?: string): UsagePeriod[] {
  const periods: UsagePeriod[] = [];
  if (grouping === "week") {
    const monday = mondayOf(now);
    const fmt = new Intl.DateTimeFormat(locale, { month: "short", day: "numeric", timeZone: "UTC" });
    for (let i = WEEKLY_PERIODS - 1; i >= 0; i--) {
      const start = monday - i * 7 * DAY_MS;
      periods.push({ key: isoDate(start), label: fmt.format(start), input: 0, output: 0, total: 0 });
    }
  } else {
    const d = new Date(now);
    const fmt = new Intl.DateTimeFormat(locale, { month: "short", timeZone: "UTC" });
    for (let i = MONTHLY_PERIODS - 1; i >= 0; i--) {
      const start = Date.UTC(d.getUTCFullYear(), d.getUTCMonth() - i, 1);
      periods.push({ key: isoDate(start).slice(0, 7), label: fmt.format(start), input: 0, output: 0, total: 0 });
    }
  }
  return periods;
}

export interface UsageSummary {
  periods: UsagePeriod[];
  input: number;
  output: number;
  cached: number;
  cost: number;
  activeDays: number;
  total: number;
}

function num(v: unknown): number {
  return typeof v === "number" && Number.isFinite(v) ? v : 0;
}

function periodKeyOf(day: string, grouping: UsageGrouping): string | null {
  if (grouping === "month") return day.slice(0, 7);
  const ms = Date.parse(`${day.slice(0, 10)}T00:00:00Z`);
  return Number.isNaN(ms) ? null : isoDate(mondayOf(ms));
}

/** Each row goes to the period of its day; rows outside the periods are left out. */
export function foldUsage(rows: readonly DailyUsage[], grouping: UsageGrouping, now: number, locale?: string): UsageSummary {
  const periods = usagePeriods(grouping, now, locale);
  const byKey = new Map(periods.map((p) => [p.key, p]));
  const sum: UsageSummary = { periods, input: 0, output: 0, cached: 0, cost: 0, activeDays: 0, total: 0 };
  const active = new Set<string>();
  for (const row of rows) {
    if (typeof row.day !== "string") continue;
    const key = periodKeyOf(row.day, grouping);
    const period = key === null ? undefined : byKey.get(key);
    if (!period) continue;
    const input = num(row.inputTokens);
    const output = num(row.outputTokens);
    period.input += input;
    period.output += output;
    period.total += input + output;
    sum.input += input;
    sum.output += output;
    sum.cached += num(row.cacheCreationTokens) + num(row.cacheReadTokens);
    sum.cost += num(row.costUsd);
    if (input + output > 0) active.add(row.day);
  }
  sum.activeDays = active.size;
  sum.total = sum.input + sum.output;
  return sum;
}

export function formatTokens(n: number): string {
  if (n >= 10_000_000) return `${Math.round(n / 1_000_000)}M`;
  if (n >= 1_000_000) return `${(n / 1_000_000).toFixed(1)}M`;
  if (n >= 10_000) return `${Math.round(n / 1_000)}K`;
  if (n >= 1_000) return `${(n / 1_000).toFixed(1)}K`;
  return String(Math.round(n));
}

export function formatCost(usd: number, locale?: string): string {
  if (usd <= 0) return "$0";
  if (usd < 0.01) return "<$0.01";
  if (usd < 1_000) return `$${usd.toFixed(2)}`;
  return `$${Math.round(usd).toLocaleString(locale)}`;
}
