// The front end's text work against the libraries it is measured by, on the same inputs, in one
// process, rounds interleaved (ours, theirs, ours, ...):
//  - the fuzzy matcher against fuzzysort: the palette's own entries over 200 projects and 2,000
//    saved prompts, and 10,000 synthetic candidates; one ranking of the best 60 per keystroke of
//    typed queries (each prefix), summed over the queries; fuzzysort prepares its targets once, as
//    the palette prepares its entries once per opening;
//  - Markdown against markdown-it: a 1 MB reply, a 200 KB assistant text and a transcript of 2,000
//    short items; the text to a tree (ours: blocks; markdown-it: tokens). Rendering into a page is
//    measured in WebKitGTK by bench/markdown_page.mjs.
// Prints medians and the ratio ours / theirs (below 1.0 is faster than the anchor).
// Run: node bench/frontend_text.mjs [--rounds 15]   (after `npm ci` in frontend/)
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";

const rounds = Number(process.argv[process.argv.indexOf("--rounds") + 1]) || 15;
const frontend = fileURLToPath(new URL("../frontend/", import.meta.url));
const requireFrontend = createRequire(frontend);
const { createServer } = await import(requireFrontend.resolve("vite"));
const server = await createServer({ root: frontend, logLevel: "error", server: { middlewareMode: true, hmr: false } });
try {
  const { prepareFuzzy, fuzzyRank } = await server.ssrLoadModule("/ui/fuzzy.ts");
  const { parseMarkdown } = await server.ssrLoadModule("/ui/markdown.ts");
  const { paletteEntries } = await server.ssrLoadModule("/shell/palette/entries.ts");
  const fuzzysort = requireFrontend("fuzzysort");
  const MarkdownIt = requireFrontend("markdown-it");

  const words = ["alpha", "beta", "deploy", "review", "terminal", "settings", "server", "build", "docs", "api", "worker", "cache"];
  let seed = 7;
  const rand = (n) => ((seed = (seed * 1103515245 + 12345) % 2147483648), seed % n);
  const word = () => words[rand(words.length)];

  // The palette as it opens over 200 projects and 2,000 saved prompts.
  const projects = Array.from({ length: 200 }, (_, i) => ({
    id: `p${i}`,
    name: `${word()}-${word()}-${i}`,
    nameCustom: false,
    path: `/home/dev/src/${word()}/${word()}-${i}`,
    type: "terminal",
    compute: "local",
  }));
  const prompts = Array.from({ length: 2000 }, (_, i) => ({
    id: `pr${i}`,
    title: `${word()} the ${word()} ${i}`,
    body: `Please ${word()} the ${word()} module and ${word()} its ${word()} tests.\nThen report.`,
    projectId: null,
    createdAt: "2026-01-01T00:00:00.000Z",
  }));
  const noop = () => {};
  const runners = new Proxy({}, { get: () => noop });
  const palette = paletteEntries(
    {
      appMode: "code",
      projects,
      activeProjectId: "p0",
      terminals: [],
      threads: [],
      agents: [],
      prompts,
      canInsertPrompt: false,
      dockOpen: false,
      railCollapsed: false,
      inboxCount: 0,
    },
    runners,
  );
  const synthetic = Array.from({ length: 10_000 }, (_, i) => {
    const name = `${word()}-${word()}${i}`;
    return { search: `${name} /home/dev/src/${word()}/${name} claude` };
  });
  const queries = ["deploy", "srvbld", "api cache", "termset", "review docs", "zzzq"];

  const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
  const time = (fn) => {
    const t = performance.now();
    fn();
    return performance.now() - t;
  };
  /** Runs each contender once per round, alternating, after two warm-up rounds; medians. */
  function compare(contenders) {
    const times = contenders.map(() => []);
    for (let r = 0; r < rounds + 2; r++) {
      contenders.forEach(([, fn], i) => {
        const t = time(fn);
        if (r >= 2) times[i].push(t);
      });
    }
    return times.map(median);
  }
  const ms = (v) => `${v.toFixed(2)} ms`;
  const report = (label, [ours, theirs], anchor) =>
    console.log(`${label}: ours ${ms(ours)}, ${anchor} ${ms(theirs)}, ratio ${(ours / theirs).toFixed(2)}`);

  for (const [name, items] of [
    [`palette, ${palette.length} entries`, palette],
    ["10,000 synthetic candidates", synthetic],
  ]) {
    let keystrokes = 0;
    for (const q of queries) keystrokes += q.length;
    // Each side prepares its targets once, as the palette does per opening; the preparation is
    // reported apart from the keystrokes.
    const oursPrepared = prepareFuzzy(items, (e) => e.search);
    const theirsPrepared = items.map((e) => ({ e, prepared: fuzzysort.prepare(e.search) }));
    const typeAll = (rank) => () => {
      for (const q of queries) for (let n = 1; n <= q.length; n++) rank(q.slice(0, n));
    };
    const result = compare([
      ["ours", typeAll((q) => fuzzyRank(q, oursPrepared, 60))],
      ["fuzzysort", typeAll((q) => fuzzysort.go(q, theirsPrepared, { key: "prepared", limit: 60 }))],
    ]);
    report(`matcher, ${name}, ${keystrokes} keystrokes`, result, "fuzzysort");
    console.log(`  per keystroke: ours ${ms(result[0] / keystrokes)}, fuzzysort ${ms(result[1] / keystrokes)}`);
    report(
      `  preparation`,
      compare([
        ["ours", () => prepareFuzzy(items, (e) => e.search)],
        ["fuzzysort", () => items.map((e) => ({ e, prepared: fuzzysort.prepare(e.search) }))],
      ]),
      "fuzzysort",
    );
  }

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
  const textOf = (size) => {
    let text = "";
    while (text.length < size) text += block + "\n";
    return text;
  };
  const items = Array.from(
    { length: 2000 },
    (_, i) => `I read \`src/${word()}.ts\` and **${word()}** the ${word()} (${i}).\n\n- ${word()} done\n- ${word()} next`,
  );
  const md = new MarkdownIt();
  const mentions = ["ann", "reviewer"];
  for (const [name, texts] of [
    ["1 MB reply", [textOf(1_000_000)]],
    ["200 KB text", [textOf(200_000)]],
    ["transcript of 2,000 items", items],
  ]) {
    report(
      `markdown parse, ${name}`,
      compare([
        ["ours", () => texts.forEach((t) => parseMarkdown(t, mentions))],
        ["markdown-it", () => texts.forEach((t) => md.parse(t, {}))],
      ]),
      "markdown-it",
    );
  }
} finally {
  await server.close();
}
