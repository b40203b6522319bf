// The Changes tab in the real application (WebKitGTK under Xvfb): a repository with 5,000 changed
// files, and one file whose diff is about 400 KB.
//  - list: opening the tab until its rows are painted, minus the `git_changes` round trip timed
//    from the same page (the page's bridge is frozen, so the answer's arrival cannot be stamped
//    inside the tab itself);
//  - diff: a click on the big file until its diff rows are painted, minus the `git_file_diff`
//    round trip.
// Each figure is the median of 7 runs after a warm-up.
// Run: dbus-run-session -- xvfb-run -a node bench/dock_app.mjs   (after building)
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launch, makeHome } from "../e2e/lib/driver.mjs";

const FILES = 5000;
const RUNS = 7;
const STATE_KEY = "halvex.desktop.state.v1";

const home = makeHome();
const repo = realpathSync(mkdtempSync(join(tmpdir(), "halvex-bench-dock-")));
const gitEnv = { ...process.env, HOME: home, GIT_CONFIG_NOSYSTEM: "1", GIT_CONFIG_GLOBAL: join(home, ".gitconfig") };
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

const s = await launch({ home, env: { SHELL: "/bin/bash" } });
try {
  await s.waitFor((key) => (localStorage.getItem(key) ? true : null), {}, STATE_KEY);
  await s.run(
    (key, doc) => {
      localStorage.setItem(key, JSON.stringify(doc));
      location.reload();
    },
    STATE_KEY,
    {
      workspaces: [{ id: "ws_bench", name: "bench", path: repo }],
      activeWorkspaceId: "ws_bench",
      settings: { reopenLastWorkspace: true },
      workspaceBoards: {
        ws_bench: {
          layout: { kind: "leaf" },
          terminals: [{ name: "bash", slotId: "slot_a", shell: "/bin/bash", shellArgs: ["--norc", "--noprofile"] }],
        },
      },
    },
  );
  await new Promise((r) => setTimeout(r, 500));
  await s.waitFor(() => (window.__HALVEX_IPC__ && document.querySelector(".grid-cell") ? true : null));

  await s.command("POST", "/timeouts", { script: 600_000 });
  const figures = await s.run(
    async (path, runs) => {
      const ipc = window.__HALVEX_IPC__;
      const painted = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const until = async (test) => {
        while (!test()) await new Promise((r) => setTimeout(r, 0));
        await painted();
      };
      const clickByText = (selector, text) =>
        [...document.querySelectorAll(selector)].find((e) => (e.textContent ?? "").includes(text) || e.getAttribute("aria-label") === text)?.click();
      const dockOpen = () => document.querySelector("aside.dk-dock") !== null;
      const rowsShown = () => document.querySelectorAll('section[aria-label="Changes"] .dk-row').length > 0;

      const listTotal = [];
      const changesTrip = [];
      for (let i = 0; i <= runs; i++) {
        if (dockOpen()) {
          clickByText("button", "Close project dock");
          await until(() => !dockOpen());
        }
        const t = performance.now();
        clickByText("button", "Show the project dock");
        await until(rowsShown);
        const total = performance.now() - t;
        const a = performance.now();
        const answer = await ipc.invoke("git_changes", { path });
        const trip = performance.now() - a;
        if (answer.changes.length < 5000) throw new Error(`only ${answer.changes.length} changes`);
        if (i > 0) {
          listTotal.push(total);
          changesTrip.push(trip);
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
        const row = [...document.querySelectorAll('section[aria-label="Changes"] .dk-row-main')].find((b) => b.textContent.includes("big.txt"));
        if (!row) throw new Error("big.txt is not in the list");
        const t = performance.now();
        row.click();
        await until(diffRows);
        const total = performance.now() - t;
        const a = performance.now();
        const text = await ipc.invoke("git_file_diff", { path, file: "big.txt", staged: false, untracked: false });
        const trip = performance.now() - a;
        diffBytes = new TextEncoder().encode(text).length;
        if (i > 0) {
          diffTotal.push(total);
          diffTrip.push(trip);
        }
      }
      return { listTotal, changesTrip, diffTotal, diffTrip, diffBytes };
    },
    repo,
    RUNS,
  );

  const list = median(figures.listTotal);
  const listTrip = median(figures.changesTrip);
  const diff = median(figures.diffTotal);
  const diffTrip = median(figures.diffTrip);
  console.log(`5,000-file list: open to painted ${list.toFixed(1)} ms, git_changes round trip ${listTrip.toFixed(1)} ms, render ${(list - listTrip).toFixed(1)} ms`);
  console.log(
    `${Math.round(figures.diffBytes / 1024)} KB diff: click to painted ${diff.toFixed(1)} ms, git_file_diff round trip ${diffTrip.toFixed(1)} ms, render ${(diff - diffTrip).toFixed(1)} ms`,
  );
} finally {
  await s.close();
  rmSync(repo, { recursive: true, force: true });
  rmSync(home, { recursive: true, force: true });
}
