// Process figures read from /proc for the benchmarks: the web processes a program started, their
// CPU time and resident memory, and when a process was started.
import { readFileSync } from "node:fs";
import { descendants, webProcesses } from "../../e2e/lib/driver.mjs";

export const TICKS_PER_SECOND = 100;

export { descendants, webProcesses };

function comm(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return "";
  }
}

/** The first descendant of `pid` whose command name is `name`. */
export function descendantNamed(pid, name) {
  return descendants(pid).find((p) => comm(p) === name.slice(0, 15)) ?? null;
}

function statFields(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  // Fields after the command name, which may hold spaces; field 3 of stat(5) is index 0.
  return stat.slice(stat.lastIndexOf(")") + 2).split(" ");
}

/** utime + stime in clock ticks. */
export function cpuTicks(pid) {
  const f = statFields(pid);
  return Number(f[11]) + Number(f[12]);
}

/** Resident memory in MiB (VmRSS). */
export function rssMiB(pid) {
  const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
  return m ? Number(m[1]) / 1024 : 0;
}

/** Unix time in ms at which `pid` was started (to the clock tick, 10 ms). */
export function startedAtMs(pid) {
  const uptime = Number(readFileSync("/proc/uptime", "utf8").split(" ")[0]);
  const bootMs = Date.now() - uptime * 1000;
  return bootMs + (Number(statFields(pid)[19]) / TICKS_PER_SECOND) * 1000;
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** The CPU the processes used over `seconds`, as a share of one core in percent. */
export async function cpuShare(pids, seconds) {
  const sum = () => pids.reduce((n, pid) => n + cpuTicks(pid), 0);
  const start = sum();
  const t = Date.now();
  await sleep(seconds * 1000);
  return ((sum() - start) / TICKS_PER_SECOND / ((Date.now() - t) / 1000)) * 100;
}

export function median(values) {
  const s = [...values].sort((a, b) => a - b);
  return s.length ? s[s.length >> 1] : NaN;
}
