// Switching views and opening the palette in the real application (WebKitGTK under Xvfb), on a
// project with one bash pane: Code → Workflows → Factory → Settings → Code, then the palette
// opened from the title bar and closed. Each step is timed in the page from the click to the
// second animation frame after the new view's root element is present: the first one's callbacks
// run before the frame that paints the view, the second's once that frame is done. Steps start
// 400 ms apart, so that one step's paint is not counted in the next. The first pass is reported
// apart (a view's first paint); then the median and the worst of the passes after it.
// Run: dbus-run-session -- node bench/view_switch.mjs [--passes 15] [--binary <program>]
//                                                    [--shader-cache <folder>]
//      (after building; the run gets a virtual display of its own). Each run starts from a new
//      home, so the GL driver's shader cache is cold, as on a machine's very first start; with
//      --shader-cache the driver keeps its compiled shaders in that folder across runs, as it
//      does in a user's cache folder from the second start on.
import { mkdtempSync, realpathSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { oneBashPane, restoreState } from "../e2e/lib/app-state.mjs";
import { APP_BINARY, launch, makeHome } from "../e2e/lib/driver.mjs";
import { onOwnDisplay } from "./lib/display.mjs";
import { median } from "./lib/processes.mjs";

const arg = (name, fallback) => (process.argv.includes(name) ? process.argv[process.argv.indexOf(name) + 1] : fallback);
const passes = Number(arg("--passes", 15));
const binary = arg("--binary", APP_BINARY);
const shaderCache = arg("--shader-cache", null);

// What each step clicks and the element whose presence means the new view is there.
const STEPS = [
  { name: "Code → Workflows", click: ["button.mode-seg", "Workflows"], root: ".workflows-view" },
  { name: "Workflows → Factory", click: ["button.mode-seg", "Factory"], root: ".factory-board, .factory-first" },
  { name: "Factory → Settings", click: ["button", "Settings"], root: ".settings-view" },
  { name: "Settings → Code", click: ["button.mode-seg", "Code"], root: '.workspace-view[data-mode="code"] .grid-cell' },
  { name: "open the palette", click: ["button", "Search and commands"], root: '[role="dialog"][aria-label="Command palette"] .palette-row' },
  { name: "close the palette", key: "Escape", gone: '[role="dialog"][aria-label="Command palette"]' },
];

async function run() {
  const home = makeHome();
  const project = realpathSync(mkdtempSync(join(tmpdir(), "halvex-bench-views-")));
  const env = { SHELL: "/bin/bash", ...(shaderCache ? { MESA_SHADER_CACHE_DIR: shaderCache } : {}) };
  const s = await launch({ binary, home, env });
  try {
    await restoreState(s, oneBashPane({ id: "ws_bench", name: "bench", path: project }));
    await s.waitFor(() => (document.querySelector(".grid-cell .xterm") ? true : null), { timeout: 30000 });
    // A fresh home shows the release note; it would sit over the views.
    await s.run(() => {
      const dialog = [...document.querySelectorAll("[role=dialog]")].find((d) => d.textContent.includes("What's New"));
      [...(dialog?.querySelectorAll("button") ?? [])].find((b) => b.textContent === "Got it")?.click();
    });
    // Let the idle loads after start finish, as a user's first click comes some time after start.
    await new Promise((r) => setTimeout(r, 3000));
    await s.command("POST", "/timeouts", { script: 600_000 });
    return await s.run(
      async (steps, rounds) => {
        const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(performance.now()))));
        const settle = () => new Promise((r) => setTimeout(r, 400));
        // Resolves once the frame after `test` holds is painted, checking after every DOM change.
        const frameAfter = (test) =>
          new Promise((resolve) => {
            const check = () => {
              if (!test()) return false;
              observer.disconnect();
              frame().then(resolve);
              return true;
            };
            const observer = new MutationObserver(check);
            observer.observe(document.body, { childList: true, subtree: true, attributes: true });
            check();
          });
        const button = (selector, text) =>
          [...document.querySelectorAll(selector)].find(
            (e) => !e.disabled && ((e.getAttribute("aria-label") ?? "") === text || (e.textContent ?? "").trim().startsWith(text)),
          );
        const visible = (selector) => [...document.querySelectorAll(selector)].some((e) => e.getClientRects().length > 0 && !e.closest(".stage-hidden, [aria-hidden='true']"));
        const times = steps.map(() => []);
        for (let pass = 0; pass <= rounds; pass++) {
          for (const [i, step] of steps.entries()) {
            await settle();
            let done;
            const t = performance.now();
            if (step.key) {
              const target = document.activeElement ?? document.body;
              done = frameAfter(() => !document.querySelector(step.gone));
              target.dispatchEvent(new KeyboardEvent("keydown", { key: step.key, bubbles: true }));
            } else {
              const el = button(...step.click);
              if (!el) throw new Error(`${step.name}: no ${step.click.join(" ")} to click`);
              done = frameAfter(() => visible(step.root));
              el.click();
            }
            const at = await Promise.race([done, new Promise((_, no) => setTimeout(() => no(new Error(`${step.name}: not there after 20 s`)), 20000))]);
            times[i].push(at - t);
          }
        }
        return times;
      },
      STEPS.map(({ name, click, root, key, gone }) => ({ name, click, root, key, gone })),
      passes,
    );
  } finally {
    await s.close();
    rmSync(project, { recursive: true, force: true });
    rmSync(home, { recursive: true, force: true });
  }
}

const times = await onOwnDisplay(run);
const f = (n) => `${n.toFixed(0)} ms`;
console.log(
  `${binary}: ${passes} passes after a first one; click to the frame after the new view is painted; shader cache ${shaderCache ?? "cold (new home)"}`,
);
STEPS.forEach((step, i) => {
  const [first, ...rest] = times[i];
  console.log(`${step.name.padEnd(22)} first ${f(first).padStart(7)}   median ${f(median(rest)).padStart(7)}   worst ${f(Math.max(...rest)).padStart(7)}`);
});
