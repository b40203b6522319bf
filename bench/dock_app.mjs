// The Changes tab in the real application (WebKitGTK under Xvfb): a repository with 5,000 changed
// files, and one file whose diff is about 400 KB.
//  - list: opening the tab until its rows are painted, minus the `git_changes` round trip timed
//    from the same page (the page's bridge is frozen, so the answer's arrival cannot be stamped
//    inside the tab itself);
//  - diff: a click on the big file until its diff rows are painted, minus the `git_file_diff`
//    round trip.
// Each figure is the median of RUNS runs after a warm-up in each of ROUNDS sessions. With
// DOCK_BENCH_BEFORE=<another halvex-desktop binary>, sessions of that binary and of this build
// alternate (one at a time on the display), so the ratio comes from one run on one machine load.
// Run: dbus-run-session -- xvfb-run -a node bench/dock_app.mjs   (after building)
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { oneBashPane, restoreState } from "../e2e/lib/app-state.mjs";
import { APP_BINARY, launch, makeHome } from "../e2e/lib/driver.mjs";

const FILES = 5000;
const RUNS = Number(process.env.DOCK_BENCH_RUNS ?? 5);
const ROUNDS = Number(process.env.DOCK_BENCH_ROUNDS ?? 3);

const gitHome = makeHome();
const repo = realpathSync(mkdtempSync(join(tmpdir(), "halvex-bench-dock-")));
const gitEnv = { ...process.env, HOME: gitHome, GIT_CONFIG_NOSYSTEM: "1", GIT_CONFIG_GLOBAL: join(gitHome, ".gitconfig") };
const git = (...args) => execFileSync("git", ["-C", repo, ...args], { env: gitEnv, encoding: "utf8" });

git("init", "-q", "-b", "main");
git("config", "user.name", "Bench");
git("config", "user.email", "bench@example.com");
for (let d = 0; d < 50; d++) {
  mkdirSync(join(repo, `dir${d}`));
  for (let f = 0; f < FILES / 50; f++) writeFileSync(join(repo, `dir${d}`, `file${f}.txt`), "one\n");
}
const bigLines = Array.from({ length: 6000 }, (_, i) => `line ${i} ${"x".repeat(56)}`);
writeFileSync(join(repo, "big.txt"), bigLines.join("\n") + "\n");
git("add", "-A");
git("commit", "-q", "-m", "start");
for (let d = 0; d < 50; d++) for (let f = 0; f < FILES / 50; f++) writeFileSync(join(repo, `dir${d}`, `file${f}.txt`), "two\n");
writeFileSync(join(repo, "big.txt"), bigLines.map((l) => `${l} changed`).join("\n") + "\n");
// A third of the files also staged, as in the front-end bench.
git("add", ...Array.from({ length: 17 }, (_, d) => `dir${d}`));


const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
const variants = [["this build", APP_BINARY]];
if (process.env.DOCK_BENCH_BEFORE) variants.unshift(["before", process.env.DOCK_BENCH_BEFORE]);
const results = new Map(variants.map(([name]) => [name, { listTotal: [], changesTrip: [], diffTotal: [], diffTrip: [], phases: [] }]));
const loads = [];

async function measureSession(binary) {
  const home = makeHome();
  const s = await launch({ binary, home, env: { SHELL: "/bin/bash" } });
  try {
    await restoreState(s, oneBashPane({ id: "ws_bench", name: "bench", path: repo }));
    await s.waitFor(() => (window.__HALVEX_IPC__ && document.querySelector(".grid-cell") ? true : null));

    await s.command("POST", "/timeouts", { script: 600_000 });
    const figures = await s.run(
      async (path, runs) => {
        const ipc = window.__HALVEX_IPC__;
        const painted = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        // Waits for `test`, then for the paint; answers the longest stall of the main thread meanwhile
        // (the gap between two turns of this loop: parsing, rendering, style and layout in one go).
        const until = async (test) => {
          let last = performance.now();
          let stall = 0;
          while (!test()) {
            await new Promise((r) => setTimeout(r, 0));
            const now = performance.now();
            stall = Math.max(stall, now - last);
            last = now;
          }
          const before = performance.now();
          await painted();
          return { stall, paint: performance.now() - before };
        };
        // The moment the DOM first passes `test`, stamped by a mutation observer, and how long style
        // and layout of the page as it is then take (forced at once, before the next frame).
        let layoutMs = 0;
        const stampWhen = (test) => {
          let at = null;
          const observer = new MutationObserver(() => {
            if (at !== null || !test()) return;
            at = performance.now();
            document.body.getBoundingClientRect();
            void document.body.offsetHeight;
            layoutMs = performance.now() - at;
          });
          observer.observe(document.body, { childList: true, subtree: true });
          return () => {
            observer.disconnect();
            return at;
          };
        };
        const clickByText = (selector, text) =>
          [...document.querySelectorAll(selector)].find((e) => (e.textContent ?? "").includes(text) || e.getAttribute("aria-label") === text)?.click();
        const dockOpen = () => document.querySelector("aside.dk-dock") !== null;
        const rowsShown = () => document.querySelectorAll("aside.dk-dock .dk-group .dk-row").length > 0;

        // Two animation frames with nothing to draw: the floor of "painted" on this display.
        const idlePaint = [];
        for (let i = 0; i < 5; i++) {
          const t = performance.now();
          await painted();
          idlePaint.push(performance.now() - t);
        }
        const listTotal = [];
        const changesTrip = [];
        const phases = [];
        for (let i = 0; i <= runs; i++) {
          if (dockOpen()) {
            clickByText("button", "Close project dock");
            await until(() => !dockOpen());
          }
          const frameAt = stampWhen(dockOpen);
          const rowsAt = stampWhen(rowsShown);
          const t = performance.now();
          clickByText("button", "Show the project dock");
          const stall = await until(rowsShown);
          const total = performance.now() - t;
          const phase = { frame: (frameAt() ?? t) - t, rows: (rowsAt() ?? t) - t, painted: total, listStall: stall.stall, listPaint: stall.paint, listLayout: layoutMs };
          const a = performance.now();
          const answer = await ipc.invoke("git_changes", { path });
          const trip = performance.now() - a;
          if (answer.changes.length < 5000) throw new Error(`only ${answer.changes.length} changes`);
          // The page's share of the round trip: decoding an answer of this size.
          const text = JSON.stringify(answer);
          const p0 = performance.now();
          JSON.parse(text);
          phase.answerParse = performance.now() - p0;
          if (i > 0) {
            listTotal.push(total);
            changesTrip.push(trip);
            phases.push(phase);
          }
        }

        const diffTotal = [];
        const diffTrip = [];
        const diffRows = () => document.querySelectorAll(".dk-diff .dk-diff-line").length > 0;
        let diffBytes = 0;
        for (let i = 0; i <= runs; i++) {
          if (document.querySelector(".dk-diff-panel")) {
            clickByText("button", "Close diff");
            await until(() => !document.querySelector(".dk-diff-panel"));
          }
          // The Changes group starts below the 1,667 staged rows: its first rows are built once in view.
          const changesGroup = document.querySelector('section[aria-label="Changes"]');
          changesGroup.scrollIntoView();
          const bigRow = () =>
            [...changesGroup.querySelectorAll(".dk-row-main")].find((b) => b.textContent.includes("big.txt"));
          await until(() => bigRow() !== undefined);
          const row = bigRow();
          if (!row) throw new Error("big.txt is not in the list");
          const rowsAt = stampWhen(diffRows);
          const t = performance.now();
          row.click();
          const stall = await until(diffRows);
          const total = performance.now() - t;
          const phase = {
            diffRows: (rowsAt() ?? t) - t,
            diffPainted: total,
            diffStall: stall.stall,
            diffPaint: stall.paint,
            diffLayout: layoutMs,
            diffLines: document.querySelectorAll(".dk-diff .dk-diff-line").length,
          };
          const a = performance.now();
          const text = await ipc.invoke("git_file_diff", { path, file: "big.txt", staged: false, untracked: false });
          const trip = performance.now() - a;
          diffBytes = new TextEncoder().encode(text).length;
          if (i > 0) {
            diffTotal.push(total);
            diffTrip.push(trip);
            Object.assign(phases[diffTotal.length - 1], phase);
          }
        }
        phases.forEach((p) => (p.idlePaint = idlePaint.sort((a, b) => a - b)[2]));
        return { listTotal, changesTrip, diffTotal, diffTrip, diffBytes, phases };
      },
      repo,
      RUNS,
    );
    return figures;
  } finally {
    await s.close();
    rmSync(home, { recursive: true, force: true });
  }
}

try {
  for (let round = 0; round < ROUNDS; round++) {
    const order = round % 2 ? [...variants].reverse() : variants;
    for (const [name, binary] of order) {
      loads.push(loadavg()[0]);
      const figures = await measureSession(binary);
      const into = results.get(name);
      for (const key of ["listTotal", "changesTrip", "diffTotal", "diffTrip", "phases"]) into[key].push(...figures[key]);
      into.diffBytes = figures.diffBytes;
    }
  }
  console.log(`load average (1 min) at each session: ${loads.map((l) => l.toFixed(1)).join(", ")}`);
  const summary = {};
  for (const [name, f] of results) {
    const list = median(f.listTotal);
    const listTrip = median(f.changesTrip);
    const diff = median(f.diffTotal);
    const diffTrip = median(f.diffTrip);
    summary[name] = { list: list - listTrip, diff: diff - diffTrip };
    const quartiles = (xs) => {
      const sorted = [...xs].sort((a, b) => a - b);
      return `${sorted[Math.floor(sorted.length / 4)].toFixed(0)}-${sorted[Math.floor((3 * sorted.length) / 4)].toFixed(0)}`;
    };
    console.log(`[${name}] ${f.listTotal.length} runs each`);
    console.log(
      `  render (each run less the median round trip), quartiles: list ${quartiles(f.listTotal.map((x) => x - listTrip))} ms, diff ${quartiles(f.diffTotal.map((x) => x - diffTrip))} ms`,
    );
    console.log(`  5,000-file list: open to painted ${list.toFixed(1)} ms, git_changes round trip ${listTrip.toFixed(1)} ms, render ${(list - listTrip).toFixed(1)} ms`);
    console.log(
      `  ${Math.round(f.diffBytes / 1024)} KB diff: click to painted ${diff.toFixed(1)} ms, git_file_diff round trip ${diffTrip.toFixed(1)} ms, render ${(diff - diffTrip).toFixed(1)} ms`,
    );
    const phase = (key) => median(f.phases.map((p) => p[key])).toFixed(1);
    console.log(
      `  list (median ms from the click): dock frame in the DOM ${phase("frame")}, rows in the DOM ${phase("rows")}, painted ${phase("painted")}; decoding the answer ${phase("answerParse")}; before the rows, the longest main-thread stall ${phase("listStall")}; after them, style and layout ${phase("listLayout")}, two frames ${phase("listPaint")} (with nothing new to draw: ${phase("idlePaint")})`,
    );
    console.log(
      `  diff (median ms from the click): rows in the DOM ${phase("diffRows")}, painted ${phase("diffPainted")}, the longest main-thread stall before them ${phase("diffStall")}, after them, style and layout ${phase("diffLayout")}, two frames ${phase("diffPaint")}, diff rows built ${phase("diffLines")}`,
    );
  }
  if (summary.before)
    console.log(
      `after / before: list render ${(summary["this build"].list / summary.before.list).toFixed(2)}, diff render ${(summary["this build"].diff / summary.before.diff).toFixed(2)}`,
    );
} finally {
  rmSync(repo, { recursive: true, force: true });
  rmSync(gitHome, { recursive: true, force: true });
}
