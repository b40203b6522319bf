// When a workflow's routine next runs, and how its schedule reads in a label. Times are local.
import type { Routine } from "./threadsState";

export type RoutineSchedule = Routine["schedule"];

const DAY_NAMES = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];

function intervalMinutes(v: unknown): number {
  return Math.max(5, typeof v === "number" && Number.isFinite(v) ? Math.floor(v) : 5);
}

function validDays(days: unknown): number[] {
  return Array.isArray(days) ? days.filter((d): d is number => Number.isInteger(d) && d >= 0 && d <= 6) : [];
}

/** The next run after `now` as an ISO time, or undefined when the schedule never fires. */
export function nextRoutineRun(schedule: RoutineSchedule, now: Date): string | undefined {
  if (schedule.kind === "interval") return new Date(now.getTime() + intervalMinutes(schedule.everyMinutes) * 60_000).toISOString();
  const m = /^(\d{1,2}):(\d{2})$/.exec(typeof schedule.time === "string" ? schedule.time : "");
  if (!m) return undefined;
  const hours = Number(m[1]);
  const minutes = Number(m[2]);
  if (hours > 23 || minutes > 59) return undefined;
  const days = validDays(schedule.days);
  for (let offset = 0; offset <= 7; offset++) {
    const at = new Date(now.getFullYear(), now.getMonth(), now.getDate() + offset, hours, minutes, 0, 0);
    if (at.getTime() > now.getTime() && (days.length === 0 || days.includes(at.getDay()))) return at.toISOString();
  }
  return undefined;
}

/** "Every 2 hours", "Weekdays at 07:30", "Mon Wed at 09:00". */
export function routineLabel(schedule: RoutineSchedule): string {
  if (schedule.kind === "interval") {
    const m = schedule.everyMinutes;
    if (m === 1440) return "Every day";
    if (m > 0 && m % 1440 === 0) return `Every ${m / 1440} days`;
    if (m === 60) return "Every hour";
    if (m > 0 && m % 60 === 0) return `Every ${m / 60} hours`;
    return `Every ${m} minutes`;
  }
  const days = [...new Set(validDays(schedule.days))].sort();
  const when =
    days.length === 0 || days.length === 7
      ? "Every day"
      : days.join() === "1,2,3,4,5"
        ? "Weekdays"
        : days.map((d) => DAY_NAMES[d]).join(" ");
  return `${when} at ${schedule.time}`;
}
