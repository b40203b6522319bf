// Idle cost of a board: eight bash panes, one focused (its cursor blinking), nothing typed. Measures
// the CPU time of the application's web process over a window, first as built, then with the cells
// given back a rounded clip around their terminal canvas (the old look's rules injected into the
// page), so both figures come from the same run on the same machine.
// Run: dbus-run-session -- xvfb-run -a node bench/idle_panes.mjs [--seconds 30]   (after building)
import { readFileSync } from "node:fs";
import { launch, makeHome } from "../e2e/lib/driver.mjs";

const seconds = Number(process.argv[process.argv.indexOf("--seconds") + 1]) || 30;
const STATE_KEY = "halvex.desktop.state.v1";
const CLIPPED = `.grid-cell { overflow: hidden !important; } .term-pane { background: var(--bg-panel); }`;
const ticksPerSecond = 100;

function descendants(pid) {
  let children = [];
  try {
    children = readFileSync(`/proc/${pid}/task/${pid}/children`, "utf8").trim().split(/\s+/).filter(Boolean).map(Number);
  } catch {}
  return children.flatMap((c) => [c, ...descendants(c)]);
}

/** The web processes the application under this driver started. */
function webProcesses(driverPid) {
  return descendants(driverPid).filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/comm`, "utf8").trim() === "WebKitWebProces";
    } catch {
      return false;
    }
  });
}

/** utime + stime in clock ticks. */
function cpuTicks(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return Number(fields[11]) + Number(fields[12]);
}

async function measure(pids) {
  const sum = () => pids.reduce((n, pid) => n + cpuTicks(pid), 0);
  const start = sum();
  const t = Date.now();
  await new Promise((r) => setTimeout(r, seconds * 1000));
  return ((sum() - start) / ticksPerSecond / ((Date.now() - t) / 1000)) * 100;
}

const s = await launch({ home: makeHome(), env: { SHELL: "/bin/bash" } });
try {
  await s.waitFor((key) => (localStorage.getItem(key) ? true : null), {}, STATE_KEY);
  const terminals = Array.from({ length: 8 }, (_, i) => ({
    name: `idle ${i + 1}`,
    slotId: `slot_${i}`,
    shell: "/bin/bash",
    shellArgs: ["--norc", "--noprofile"],
  }));
  await s.run(
    (key, doc) => {
      localStorage.setItem(key, JSON.stringify(doc));
      location.reload();
    },
    STATE_KEY,
    {
      workspaces: [{ id: "ws_idle", name: "idle", path: "" }],
      activeWorkspaceId: "ws_idle",
      settings: { reopenLastWorkspace: true },
      workspaceBoards: { ws_idle: { layout: { kind: "leaf" }, terminals } },
    },
  );
  await new Promise((r) => setTimeout(r, 500));
  await s.waitFor(() => (document.querySelectorAll(".grid-cell .xterm canvas").length >= 8 ? true : null), {
    timeout: 30000,
  });
  await s.run(() => document.querySelector(".grid-cell.is-focused .xterm-helper-textarea")?.focus());
  const pids = webProcesses(s.driver.proc.pid);
  if (pids.length === 0) throw new Error("no web process found under the driver");
  await new Promise((r) => setTimeout(r, 3000));
  const unclipped = await measure(pids);
  await s.run((css) => {
    const style = document.createElement("style");
    style.textContent = css;
    document.head.append(style);
    document.querySelector(".grid-cell.is-focused .xterm-helper-textarea")?.focus();
  }, CLIPPED);
  await new Promise((r) => setTimeout(r, 3000));
  const clipped = await measure(pids);
  console.log(`web processes: ${pids.join(", ")}; ${seconds} s each`);
  console.log(`8 idle panes, one focused, as built: ${unclipped.toFixed(1)} % of a core`);
  console.log(`the same with a rounded clip around each canvas: ${clipped.toFixed(1)} % of a core`);
} finally {
  await s.close();
}
