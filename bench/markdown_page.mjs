// Agent prose rendered into a WebKitGTK page (build/bench/bare_webview), ours against markdown-it,
// on the same inputs, in the same page, rounds interleaved (ours, theirs, ours, ...):
//  - a transcript of 2,000 short assistant items: ours is the transcript's own row (`ItemRow`,
//    a `Markdown` block carrying the row's classes) for each item, rendered by React into an
//    empty element; theirs is the same row's element around `md.render(item)`, the whole set as
//    `innerHTML`;
//  - a 1 MB reply: one `Markdown` against one `md.render` set as `innerHTML`.
// Each figure runs from the text to the elements built (in the page, not yet laid out), to the
// elements laid out (a layout is forced), and to the next frame painted. The same style sheets are on the page for both.
// Both are put into an element that is a React root, as everything in the application's page is:
// the root's listeners include a wheel listener, for which WebKit works out the area of the whole
// content under it after layout (70-120 ms for the 1 MB reply, whoever built it).
// The front-end modules are bundled for the page with the front end's own Vite and React plugin.
// Run: xvfb-run -a nice -n -15 node bench/markdown_page.mjs [--rounds 11]   (after building and
//      `npm ci`; the raised priority keeps other work on a shared machine from swamping the page)
import { mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { BARE_WEBVIEW, startBare } from "./lib/bare_page.mjs";

const arg = (name, fallback) => (process.argv.includes(name) ? process.argv[process.argv.indexOf(name) + 1] : fallback);
const rounds = Number(arg("--rounds", 11));
const frontend = fileURLToPath(new URL("../frontend/", import.meta.url));
const requireFrontend = createRequire(frontend);
const { build } = await import(requireFrontend.resolve("vite"));
const react = (await import(requireFrontend.resolve("@vitejs/plugin-react"))).default;

// The page's script: the inputs of bench/frontend_text.mjs, both contenders, and the rounds.
const ENTRY = `
import { createElement } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import MarkdownIt from "markdown-it";
import { Markdown } from "/ui/Markdown.tsx";
import { ItemRow } from "/workflows/views/TranscriptRows.tsx";

const words = ["alpha", "beta", "deploy", "review", "terminal", "settings", "server", "build", "docs", "api", "worker", "cache"];
let seed = 7;
const rand = (n) => ((seed = (seed * 1103515245 + 12345) % 2147483648), seed % n);
const word = () => words[rand(words.length)];
const block = [
  "## Plan",
  "The change touches **three** modules; see \`src/app.ts\` and *the tests*.",
  "- first item with \`code\`",
  "- second item",
  "1. numbered",
  "| file | lines |",
  "|:--|--:|",
  "| a.ts | 12 |",
  "\`\`\`ts",
  "const x = 1;",
  "\`\`\`",
  "Done. **Next steps** run the suite — **Risks** none.",
  "",
].join("\\n");
let reply = "";
while (reply.length < 1_000_000) reply += block + "\\n";
const items = Array.from({ length: 2000 }, (_, i) => ({
  id: "a" + i,
  kind: "assistant",
  text: \`I read \\\`src/\${word()}.ts\\\` and **\${word()}** the \${word()} (\${i}).\\n\\n- \${word()} done\\n- \${word()} next\`,
}));
const md = new MarkdownIt();
const stage = document.getElementById("stage");

const cases = {
  "transcript of 2,000 items": {
    ours: (host) => {
      const root = createRoot(host);
      flushSync(() => root.render(createElement("div", { className: "thread-items" }, items.map((item) => createElement(ItemRow, { key: item.id, item })))));
      return () => root.unmount();
    },
    theirs: (host) => {
      const root = createRoot(host);
      host.innerHTML = '<div class="thread-items">' + items.map((item) => '<div class="thread-item thread-item-assistant" data-kind="assistant">' + md.render(item.text) + "</div>").join("") + "</div>";
      return () => root.unmount();
    },
  },
  "1 MB reply": {
    ours: (host) => {
      const root = createRoot(host);
      flushSync(() => root.render(createElement(Markdown, { text: reply })));
      return () => root.unmount();
    },
    theirs: (host) => {
      const root = createRoot(host);
      host.innerHTML = md.render(reply);
      return () => root.unmount();
    },
  },
};

const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
async function once(render) {
  const host = document.createElement("div");
  host.className = "bench-host";
  stage.append(host);
  const t = performance.now();
  const cleanup = render(host);
  const built = performance.now() - t;
  void host.offsetHeight;
  const laidOut = performance.now() - t;
  await frame();
  const painted = performance.now() - t;
  const count = host.getElementsByTagName("*").length;
  cleanup();
  host.remove();
  return { built, laidOut, painted, count };
}
const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
let report = null;
window.benchReport = () => report;
(async () => {
  const out = {};
  for (const [name, pair] of Object.entries(cases)) {
    const times = { ours: [], theirs: [] };
    const counts = {};
    for (let r = 0; r < ${rounds} + 2; r++) {
      for (const side of r % 2 ? ["theirs", "ours"] : ["ours", "theirs"]) {
        await pause(50);
        const m = await once(pair[side]);
        counts[side] = m.count;
        if (r >= 2) times[side].push(m);
      }
    }
    const fig = (side, key) => median(times[side].map((m) => m[key]));
    out[name] = {
      ours: { built: fig("ours", "built"), laidOut: fig("ours", "laidOut"), painted: fig("ours", "painted"), elements: counts.ours },
      theirs: { built: fig("theirs", "built"), laidOut: fig("theirs", "laidOut"), painted: fig("theirs", "painted"), elements: counts.theirs },
    };
  }
  report = out;
})().catch((e) => {
  report = { error: String(e && e.stack ? e.stack : e) };
});
`;

const dir = mkdtempSync(join(tmpdir(), "halvex-bench-md-"));
try {
  const entryId = "\0markdown-bench-entry";
  await build({
    root: frontend,
    configFile: false,
    logLevel: "error",
    plugins: [
      react(),
      {
        name: "markdown-bench-entry",
        enforce: "pre",
        resolveId: (id) => (id.endsWith("markdown-bench-entry") ? entryId : null),
        load: (id) => (id === entryId ? ENTRY : null),
      },
    ],
    define: { "process.env.NODE_ENV": JSON.stringify("production") },
    build: {
      outDir: dir,
      emptyOutDir: true,
      minify: true,
      target: "es2022",
      cssCodeSplit: false,
      lib: { entry: "markdown-bench-entry", formats: ["iife"], name: "markdownBench", fileName: () => "page.js", cssFileName: "page" },
    },
  });
  const css = readdirSync(dir).filter((f) => f.endsWith(".css"));
  const page = join(dir, "page.html");
  writeFileSync(
    page,
    `<!doctype html><html><head><meta charset="utf-8">${css.map((f) => `<link rel="stylesheet" href="${f}">`).join("")}
<style>html,body{margin:0;background:#0b0e14;color:#d8dee9;font:13px sans-serif}#stage{width:900px}</style>
</head><body><div id="stage"></div><script src="page.js"></script></body></html>`,
  );
  const bare = startBare(page, ["--report-after-ms", "200"]);
  const result = await bare.report();
  if (result.error) throw new Error(result.error);
  const ms = (v) => `${v.toFixed(1)} ms`.padStart(10);
  console.log(`${BARE_WEBVIEW}: medians of ${rounds} rounds after two warm-ups, contenders alternating`);
  for (const [name, r] of Object.entries(result)) {
    console.log(`${name}: ours ${r.ours.elements} elements, markdown-it ${r.theirs.elements}`);
    console.log(`  elements built: ours ${ms(r.ours.built)}  markdown-it + innerHTML ${ms(r.theirs.built)}  ratio ${(r.ours.built / r.theirs.built).toFixed(2)}`);
    console.log(`  to laid out:  ours ${ms(r.ours.laidOut)}  markdown-it + innerHTML ${ms(r.theirs.laidOut)}  ratio ${(r.ours.laidOut / r.theirs.laidOut).toFixed(2)}`);
    console.log(`  to painted:   ours ${ms(r.ours.painted)}  markdown-it + innerHTML ${ms(r.theirs.painted)}  ratio ${(r.ours.painted / r.theirs.painted).toFixed(2)}`);
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}
