// Idle cost of a board: eight bash panes in the real application, one focused, nothing typed,
// against xterm.js alone in a bare WebKitGTK view with eight terminals (build/bench/bare_webview).
// Reports the CPU time of the web processes as a share of one core, and their resident memory:
//  - the application while the focused pane's cursor blinks (right after the focus),
//  - the application once the cursor rests (steady, after ten seconds without a key),
//  - the bare page with xterm.js's default options (no blinking) and with a blinking cursor.
// Run: dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" node bench/idle_panes.mjs [--seconds 20]
//      (after building, including the bare_webview target)
import { launch, makeHome } from "../e2e/lib/driver.mjs";
import { startBare, terminalsPage } from "./lib/bare_page.mjs";
import { cpuShare, rssMiB, sleep, webProcesses } from "./lib/processes.mjs";

const seconds = Number(process.argv[process.argv.indexOf("--seconds") + 1]) || 20;
const STATE_KEY = "halvex.desktop.state.v1";
// The cursor blinks for ten seconds after a key or a focus; the blinking window stays inside them.
const BLINK_WINDOW_S = 8;
const REST_AFTER_MS = 10_000;

const rss = (pids) => pids.reduce((n, pid) => n + rssMiB(pid), 0);

async function application() {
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
    await sleep(500);
    await s.waitFor(() => (document.querySelectorAll(".grid-cell .xterm canvas").length >= 8 ? true : null), {
      timeout: 30000,
    });
    await sleep(3000);
    const pids = webProcesses(s.driver.proc.pid);
    if (pids.length === 0) throw new Error("no web process found under the driver");
    await s.run(() => document.querySelector(".grid-cell.is-focused .xterm-helper-textarea")?.focus());
    const focusedAt = Date.now();
    await sleep(500);
    const blinking = await cpuShare(pids, BLINK_WINDOW_S);
    await sleep(Math.max(0, focusedAt + REST_AFTER_MS + 1000 - Date.now()));
    const resting = await cpuShare(pids, seconds);
    return { processes: pids.length, blinking, resting, rss: rss(pids) };
  } finally {
    await s.close();
  }
}

async function bare(options) {
  const view = startBare(terminalsPage({ count: 8, options }));
  try {
    await sleep(4000);
    const pids = webProcesses(view.proc.pid);
    if (pids.length === 0) throw new Error("no web process found under bare_webview");
    return { share: await cpuShare(pids, seconds), rss: rss(pids) };
  } finally {
    await view.stop();
  }
}

const app = await application();
const steady = await bare({});
const blinking = await bare({ cursorBlink: true });
const f = (n) => n.toFixed(1);
console.log(`${seconds} s windows (the blinking one ${BLINK_WINDOW_S} s)`);
console.log(`application, 8 panes, cursor blinking:   ${f(app.blinking)} % of a core`);
console.log(`application, 8 panes, cursor at rest:     ${f(app.resting)} % of a core`);
console.log(`bare page, 8 terminals, no blinking:      ${f(steady.share)} % of a core`);
console.log(`bare page, 8 terminals, cursor blinking:  ${f(blinking.share)} % of a core`);
console.log(
  `resident memory of the web processes: application ${f(app.rss)} MiB (${app.processes} process(es)), bare page ${f(steady.rss)} MiB, ratio ${(app.rss / steady.rss).toFixed(2)}`,
);
