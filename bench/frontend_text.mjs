// Measures the front end's text work on the main thread:
//  - the fuzzy matcher over 10,000 candidates, one ranking per keystroke of a typed query
//    (median and p95 over every prefix of several queries, after warm-up);
//  - parsing a 200 KB assistant text of mixed markdown (median of 30 runs).
// Run: node bench/frontend_text.mjs   (after `npm ci` in frontend/)
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";

const frontend = fileURLToPath(new URL("../frontend/", import.meta.url));
const { createServer } = await import(createRequire(frontend).resolve("vite"));
const server = await createServer({ root: frontend, logLevel: "error", server: { middlewareMode: true, hmr: false } });
try {
  const { fuzzyFilter } = await server.ssrLoadModule("/ui/fuzzy.ts");
  const { parseMarkdown } = await server.ssrLoadModule("/ui/markdown.ts");

  const words = ["alpha", "beta", "deploy", "review", "terminal", "settings", "server", "build", "docs", "api", "worker", "cache"];
  let seed = 7;
  const rand = (n) => ((seed = (seed * 1103515245 + 12345) % 2147483648), seed % n);
  const candidates = Array.from({ length: 10_000 }, (_, i) => {
    const name = `${words[rand(words.length)]}-${words[rand(words.length)]}${i}`;
    return { search: `${name} /home/dev/src/${words[rand(words.length)]}/${name} claude` };
  });
  const queries = ["deploy", "srvbld", "api cache", "termset", "zzzq"];
  const perKeystroke = [];
  for (let round = 0; round < 4; round++) {
    for (const q of queries) {
      for (let n = 1; n <= q.length; n++) {
        const t = performance.now();
        fuzzyFilter(q.slice(0, n), candidates, (c) => c.search, 60);
        if (round > 0) perKeystroke.push(performance.now() - t);
      }
    }
  }
  perKeystroke.sort((a, b) => a - b);

  const block = [
    "## Plan",
    "The change touches **three** modules; see `src/app.ts` and *the tests*.",
    "- first item with `code`",
    "- second item",
    "1. numbered",
    "| file | lines |",
    "|:--|--:|",
    "| a.ts | 12 |",
    "```ts",
    "const x = 1;",
    "```",
    "Done. **Next steps** run the suite — **Risks** none.",
    "",
  ].join("\n");
  let text = "";
  while (text.length < 200_000) text += block + "\n";
  const parses = [];
  for (let i = 0; i < 35; i++) {
    const t = performance.now();
    parseMarkdown(text, ["ann", "reviewer"]);
    if (i >= 5) parses.push(performance.now() - t);
  }
  parses.sort((a, b) => a - b);

  const ms = (v) => `${v.toFixed(2)} ms`;
  console.log(`matcher, 10,000 candidates: median ${ms(perKeystroke[perKeystroke.length >> 1])} per keystroke, p95 ${ms(perKeystroke[Math.floor(perKeystroke.length * 0.95)])}`);
  console.log(`markdown, ${(text.length / 1000).toFixed(0)} KB: median ${ms(parses[parses.length >> 1])} per parse`);
} finally {
  await server.close();
}
