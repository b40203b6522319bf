// Checks the built front end against frontend/size-budget.json: each entry names a group of
// output files (a glob under the output folder) and the most bytes it may take, raw or as the
// Brotli-compressed bytes the binary embeds. Prints every figure; exits 1 when one is over or when
// the budget itself does not say where its bytes go.
//
// The entry script's limit guards start-up and is `fixed`: it is never raised. Every other limit
// is the sum of its `parts`, each a feature and the cost measured for it (with the files it builds
// to, whose bytes today are printed beside the recorded cost), plus a small "headroom". A raise
// adds or grows a part, so the reason stands beside the figure.
// Usage: node lint/size-budget.mjs [output folder]   (default: $HALVEX_FRONTEND_OUT_DIR, else dist)
import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { brotliCompressSync } from "node:zlib";

/** Headroom may be at most this share of a limit: growth beyond it names its feature. */
export const MAX_HEADROOM = 0.03;

/** What is wrong with a budget's shape, one sentence each; empty when it holds. */
export function budgetProblems(budget) {
  const problems = [];
  for (const [name, rule] of Object.entries(budget)) {
    if (typeof rule.files !== "string" || !Number.isInteger(rule.maxBytes) || rule.maxBytes <= 0) {
      problems.push(`"${name}" needs a files glob and a whole positive maxBytes.`);
      continue;
    }
    if (rule.fixed !== undefined) {
      if (typeof rule.fixed !== "string" || rule.fixed.trim() === "") problems.push(`"${name}" is fixed but does not say why.`);
      if (rule.parts !== undefined) problems.push(`"${name}" is fixed, so it has no parts to raise.`);
      continue;
    }
    if (!Array.isArray(rule.parts) || rule.parts.length === 0) {
      problems.push(`"${name}" has no parts: every byte of a limit names the feature it is for.`);
      continue;
    }
    let sum = 0;
    for (const [i, part] of rule.parts.entries()) {
      const feature = typeof part.feature === "string" ? part.feature.trim() : "";
      if (feature === "") problems.push(`"${name}" part ${i + 1} names no feature.`);
      if (!Number.isInteger(part.cost) || part.cost <= 0)
        problems.push(`"${name}" part ${i + 1} (${feature}) has no measured cost in bytes.`);
      else sum += part.cost;
      if (feature === "headroom" && part.cost > rule.maxBytes * MAX_HEADROOM)
        problems.push(`"${name}" keeps ${part.cost} bytes of headroom, more than ${MAX_HEADROOM * 100}% of its limit: name the feature.`);
    }
    if (sum !== rule.maxBytes) problems.push(`"${name}" allows ${rule.maxBytes} bytes but its parts add up to ${sum}.`);
  }
  if (!Object.values(budget).some((rule) => typeof rule.fixed === "string")) problems.push("The entry script's limit is missing.");
  return problems;
}

/** A glob of `*` (within one folder) and `**` (anything) as a regular expression. */
function globToRegExp(glob) {
  const escaped = glob.replace(/[.+^${}()|[\]\\]/g, "\\$&");
  return new RegExp(`^${escaped.replace(/\*\*/g, "\0").replace(/\*/g, "[^/]*").replace(/\0/g, ".*")}$`);
}

function files(root, dir = root) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const full = join(dir, e.name);
    return e.isDirectory() ? files(root, full) : [relative(root, full)];
  });
}

function measure(outDir, all, globs, brotli) {
  const patterns = [globs].flat().map(globToRegExp);
  const group = all.filter((f) => patterns.some((p) => p.test(f)));
  const bytes = group.reduce((sum, f) => {
    const path = join(outDir, f);
    return sum + (brotli ? brotliCompressSync(readFileSync(path)).length : statSync(path).size);
  }, 0);
  return { count: group.length, bytes };
}

function main() {
  const here = dirname(fileURLToPath(import.meta.url));
  const budget = JSON.parse(readFileSync(join(here, "..", "size-budget.json"), "utf8"));
  const outDir = process.argv[2] || process.env.HALVEX_FRONTEND_OUT_DIR || join(here, "..", "dist");

  const problems = budgetProblems(budget);
  for (const p of problems) console.error(`size budget: ${p}`);

  let all;
  try {
    all = files(outDir);
  } catch {
    console.error(`size budget: no built front end in ${outDir}`);
    process.exit(1);
  }

  let over = 0;
  for (const [name, rule] of Object.entries(budget)) {
    const { count, bytes } = measure(outDir, all, rule.files, rule.brotli);
    const ok = count > 0 && bytes <= rule.maxBytes;
    if (!ok) over += 1;
    const note = count === 0 ? " (no file matched)" : "";
    console.log(`${ok ? "ok  " : "OVER"} ${name}: ${bytes} of ${rule.maxBytes} bytes in ${count} files${note}`);
    for (const part of rule.parts ?? []) {
      const now = part.files ? measure(outDir, all, part.files, rule.brotli).bytes : null;
      console.log(`       ${String(part.cost).padStart(8)} ${part.feature}${now === null ? "" : ` (today ${now})`}`);
    }
  }
  process.exit(over === 0 && problems.length === 0 ? 0 : 1);
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) main();
