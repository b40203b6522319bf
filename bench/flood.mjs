// A flood of output into a real pane of the real application, against xterm.js alone in a bare
// WebKitGTK view taking the same text as fast as it can.
//
// The application: a board of two bash panes; the first runs `cat` of a file of numbered lines
// (64 MiB by default). Reported per round: the time from the command's Enter to the widget holding
// the file's last line, whether anything was lost on the way (the scrollback must hold consecutive
// lines), the page's main-thread stalls (gaps between animation frames) at the 99th percentile and
// the worst, the round trip of an invoke made every 100 ms for the other pane during the flood, and
// the web process's resident memory before and after; at the end, the p99 of all the rounds'
// invokes together.
// The floor: the same lines written into one terminal of a bare page (file:// read, each write
// awaited through xterm.js's own callback once 1 MiB is pending), timed to the last write parsed,
// with its longest gap between animation frames.
//
// Run: dbus-run-session -- node bench/flood.mjs [--mib 64] [--rounds 3]
//      (each run, the application's and the bare page's, gets a virtual display of its own)
//      (after building, including the bare_webview target)
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { restoreState } from "../e2e/lib/app-state.mjs";
import { launch, makeHome } from "../e2e/lib/driver.mjs";
import { widgetNumbers } from "../e2e/lib/screen.mjs";
import { startBare, terminalsPage } from "./lib/bare_page.mjs";
import { onOwnDisplay } from "./lib/display.mjs";
import { rssMiB, sleep, webProcesses } from "./lib/processes.mjs";

const arg = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
};
const mib = arg("--mib", 64);
const rounds = arg("--rounds", 3);
const ROW_PATTERN = /^row (\d+) x+$/;

function writeFlood(dir) {
  const line = (n) => `row ${n} ${"x".repeat(32)}\n`;
  const rows = Math.floor((mib * 1024 * 1024) / line(1_000_000).length);
  const file = join(dir, "flood.txt");
  const chunk = [];
  for (let n = 1; n <= rows; n++) chunk.push(line(n));
  writeFileSync(file, chunk.join(""));
  return { file, rows };
}

const percentile = (values, p) => {
  if (values.length === 0) return 0;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};
const rss = (pids) => pids.reduce((n, pid) => n + rssMiB(pid), 0);

// The flooded pane's widget: its size in cells and the options that decide what a frame costs,
// so the bare page's terminal is the same (read through React's fiber of the pane, as the e2e
// helpers read its buffer).
function widgetGeometry(id) {
  const cell = [...document.querySelectorAll(".grid-cell")].find((c) => c.getAttribute("data-terminal-id") === id);
  const host = cell?.querySelector(".xterm")?.parentElement;
  const key = host && Object.keys(host).find((k) => k.startsWith("__reactFiber$"));
  let term = null;
  for (let fiber = key ? host[key] : null; fiber && !term; fiber = fiber.return) {
    for (let hook = fiber.memoizedState; hook && typeof hook === "object" && "next" in hook; hook = hook.next) {
      const held = hook.memoizedState?.current?.term;
      if (held?.buffer) term = held;
    }
  }
  if (!term) return null;
  const o = term.options;
  return {
    cols: term.cols,
    rows: term.rows,
    options: { fontFamily: o.fontFamily, fontSize: o.fontSize, lineHeight: o.lineHeight, cursorBlink: o.cursorBlink, scrollback: o.scrollback },
  };
}

async function applicationRound(dir, { file, rows }) {
  const s = await launch({ home: makeHome(), env: { SHELL: "/bin/bash" } });
  try {
    const bash = (slotId) => ({ name: "bash", slotId, shell: "/bin/bash", shellArgs: ["--norc", "--noprofile"] });
    await restoreState(s, {
      workspaces: [{ id: "ws_flood", name: "flood", path: dir }],
      activeWorkspaceId: "ws_flood",
      settings: { reopenLastWorkspace: true },
      workspaceBoards: {
        ws_flood: {
          layout: { kind: "split", dir: "col", sizes: [0.5, 0.5], children: [{ kind: "leaf" }, { kind: "leaf" }] },
          terminals: [bash("slot_a"), bash("slot_b")],
        },
      },
    });
    const ids = await s.waitFor(
      () => {
        const cells = [...document.querySelectorAll(".grid-cell")];
        return cells.length === 2 && cells.every((c) => c.querySelector(".xterm-helper-textarea"))
          ? cells.map((c) => c.getAttribute("data-terminal-id"))
          : null;
      },
      { timeout: 30000 },
    );
    await sleep(2000);
    const pids = webProcesses(s.driver.proc.pid);
    const widget = await s.run(widgetGeometry, ids[0]);
    const idleRss = rss(pids);

    // Frame gaps and the other pane's invokes, recorded in the page while the flood runs.
    await s.run((other) => {
      const probe = { gaps: [], invokes: [], running: true };
      window.__floodProbe = probe;
      let last = performance.now();
      const frame = (now) => {
        probe.gaps.push(now - last);
        last = now;
        if (probe.running) requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
      const ask = async () => {
        if (!probe.running) return;
        const start = performance.now();
        await window.__HALVEX_IPC__.invoke("terminal_snapshot", { id: other, maxRows: 1 }).catch(() => {});
        probe.invokes.push(performance.now() - start);
        setTimeout(ask, 100);
      };
      ask();
    }, ids[1]);

    const textarea = await s.command("POST", "/element", {
      using: "css selector",
      value: `.grid-cell[data-terminal-id="${ids[0]}"] .xterm-helper-textarea`,
    });
    // The command is typed first and the clock starts at its Enter: typing it key by key through
    // the driver takes a quarter of a second, which the bare page has no counterpart for. It names
    // the file from the pane's folder so that it fits the pane's width: the bare page never wraps
    // a line, and in this engine a wrap changes what printing every later character costs (with
    // xterm.js's own print, 1.1-1.7x), so a command line that wraps would feed the two sides
    // different work.
    const typeInto = (text) => s.command("POST", `/element/${Object.values(textarea)[0]}/value`, { text });
    await typeInto(`clear; cat ${basename(file)}`);
    const started = Date.now();
    await typeInto("\uE007");
    // While the flood runs only the widget's last lines are read (the bare page is not polled at
    // all); the whole scrollback is checked once at the end.
    for (const deadline = started + 600_000; Date.now() < deadline; await sleep(100)) {
      const tail = await widgetNumbers(s, ids[0], ROW_PATTERN, { tail: 60 }).catch(() => null);
      if (tail?.last === rows) break;
    }
    const drawnMs = Date.now() - started;
    const seen = await widgetNumbers(s, ids[0], ROW_PATTERN).catch(() => null);
    const probe = await s.run(() => {
      window.__floodProbe.running = false;
      return window.__floodProbe;
    });
    await sleep(2000);
    return {
      drawnMs,
      widget,
      frames: probe.gaps.length / (drawnMs / 1000),
      complete: seen?.last === rows && seen.gaps === 0,
      seen,
      stallP99: percentile(probe.gaps, 99),
      stallMax: Math.max(...probe.gaps),
      invokeP99: percentile(probe.invokes, 99),
      invokeMax: Math.max(...probe.invokes),
      invokes: probe.invokes,
      idleRss,
      afterRss: rss(pids),
    };
  } finally {
    await s.close();
  }
}

async function bareRound({ file, rows }, widget) {
  const page = terminalsPage({
    count: 1,
    options: widget ? { ...widget.options, cols: widget.cols, rows: widget.rows } : { scrollback: 10000 },
    fit: !widget,
    script: `
      let report = null;
      window.benchReport = () => report;
      (async () => {
        const term = terms[0];
        let frames = 0;
        let counting = true;
        let lastFrame = performance.now();
        let worstGap = 0;
        const frame = (now) => {
          frames += 1;
          worstGap = Math.max(worstGap, now - lastFrame);
          lastFrame = now;
          if (counting) requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
        const started = performance.now();
        const reader = (await fetch(${JSON.stringify(`file://${file}`)})).body.getReader();
        const decoder = new TextDecoder();
        let pending = 0;
        let wake = null;
        for (;;) {
          const { done, value } = await reader.read();
          if (done) break;
          const text = decoder.decode(value, { stream: true }).replace(/\\n/g, "\\r\\n");
          pending += text.length;
          term.write(text, () => {
            pending -= text.length;
            if (wake && pending < 1 << 20) { wake(); wake = null; }
          });
          if (pending >= 1 << 20) await new Promise((r) => (wake = r));
        }
        await new Promise((r) => term.write("", r));
        const ms = performance.now() - started;
        counting = false;
        let last = null;
        const buffer = term.buffer.active;
        for (let i = buffer.length - 1; i >= 0 && last === null; i--) {
          const m = /^row (\\d+) x+$/.exec(buffer.getLine(i)?.translateToString(true) ?? "");
          if (m) last = Number(m[1]);
        }
        report = { ms, last, frames: frames / (ms / 1000), worstGap, cols: term.cols, rows: term.rows };
      })().catch((e) => (report = { error: String(e) }));
    `,
  });
  const view = startBare(page, ["--report-after-ms", "0"]);
  const result = await view.report();
  if (result.error) throw new Error(`bare page: ${result.error}`);
  if (result.last !== rows) throw new Error(`bare page stopped at row ${result.last} of ${rows}`);
  return result;
}

const dir = mkdtempSync(join(tmpdir(), "halvex-flood-"));
try {
  const flood = writeFlood(dir);
  const f = (n) => n.toFixed(1);
  console.log(`${mib} MiB, ${flood.rows} lines, ${rounds} rounds, application and bare page alternating`);
  const ratios = [];
  // A flood makes about 30 invokes, so one round's p99 is its worst; pooled over the rounds, the
  // p99 is the latency a user's clicks meet during floods.
  const invokes = [];
  for (let round = 1; round <= rounds; round++) {
    const app = await onOwnDisplay(() => applicationRound(dir, flood));
    const bare = await onOwnDisplay(() => bareRound(flood, app.widget));
    ratios.push(app.drawnMs / bare.ms);
    invokes.push(...app.invokes);
    console.log(
      `round ${round}: application ${app.drawnMs} ms to the last line (${app.complete ? "nothing lost" : `INCOMPLETE ${JSON.stringify(app.seen)}`}), ` +
        `bare page ${f(bare.ms)} ms, ratio ${(app.drawnMs / bare.ms).toFixed(2)}; ` +
        `frames per second ${f(app.frames)} against ${f(bare.frames)} (${bare.cols}x${bare.rows} cells); ` +
        `frame gaps p99 ${f(app.stallP99)} ms (worst ${f(app.stallMax)}, the bare page's worst ${f(bare.worstGap)}); ` +
        `other pane's invoke p99 ${f(app.invokeP99)} ms (worst ${f(app.invokeMax)}); ` +
        `web process ${f(app.idleRss)} MiB idle, ${f(app.afterRss)} MiB after (${(app.afterRss / app.idleRss).toFixed(2)}x)`,
    );
  }
  console.log(`median ratio ${percentile(ratios, 50).toFixed(2)}`);
  console.log(
    `other pane's invokes over all rounds: p99 ${f(percentile(invokes, 99))} ms of ${invokes.length} (worst ${f(Math.max(...invokes))})`,
  );
} finally {
  rmSync(dir, { recursive: true, force: true });
}
