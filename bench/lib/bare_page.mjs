// xterm.js alone in a bare WebKitGTK view (build/bench/bare_webview): the floor the application's
// terminal board is compared with. The page loads the same xterm.js and WebGL renderer builds the
// front end ships, straight from frontend/node_modules.
import { spawn } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const modules = join(root, "frontend/node_modules/@xterm");
export const BARE_WEBVIEW = join(process.env.HALVEX_BUILD_DIR ?? join(root, "build"), "bench/bare_webview");

/**
 * A page of `count` terminals in a grid, the first one focused; `script` runs after they exist.
 * With `fit` false the terminals keep the size in cells that `options` give.
 */
export function terminalsPage({ count = 8, options = {}, script = "", fit = true } = {}) {
  const dir = mkdtempSync(join(tmpdir(), "halvex-bare-"));
  const file = join(dir, "page.html");
  const columns = count > 1 ? 4 : 1;
  writeFileSync(
    file,
    `<!doctype html><html><head><meta charset="utf-8">
<link rel="stylesheet" href="file://${modules}/xterm/css/xterm.css">
<style>html,body{margin:0;height:100%;background:#0b0e14}
#grid{display:grid;grid-template-columns:repeat(${columns},1fr);gap:6px;height:100%;padding:6px;box-sizing:border-box}
#grid>div{min-height:0;min-width:0}</style>
<script src="file://${modules}/xterm/lib/xterm.js"></script>
<script src="file://${modules}/addon-webgl/lib/addon-webgl.js"></script>
<script src="file://${modules}/addon-fit/lib/addon-fit.js"></script>
</head><body><div id="grid"></div><script>
const terms = [];
for (let i = 0; i < ${count}; i++) {
  const host = document.createElement("div");
  document.getElementById("grid").append(host);
  const term = new Terminal(${JSON.stringify({ fontSize: 13, ...options })});
  const fit = new FitAddon.FitAddon();
  term.loadAddon(fit);
  term.open(host);
  term.loadAddon(new WebglAddon.WebglAddon());
  if (${fit}) fit.fit();
  term.write("bash-5.2$ ");
  terms.push(term);
}
terms[0].focus();
${script}
</script></body></html>`,
  );
  return file;
}

/** Starts the bare view on `page`; `args` go to bare_webview. */
export function startBare(page, args = []) {
  const proc = spawn(BARE_WEBVIEW, [page, ...args], { stdio: ["ignore", "pipe", "inherit"] });
  let out = "";
  proc.stdout.on("data", (d) => (out += d));
  const exited = new Promise((r) => proc.once("exit", r));
  return {
    proc,
    /** The one JSON line a run with --report-after-ms prints. */
    async report() {
      await exited;
      return JSON.parse(out.trim().split("\n").pop());
    },
    async stop() {
      if (proc.exitCode === null) {
        proc.kill("SIGTERM");
        await exited;
      }
    },
  };
}
