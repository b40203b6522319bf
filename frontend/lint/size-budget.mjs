// Checks the built front end against frontend/size-budget.json: each entry names a group of
// output files (a glob under the output folder) and the most bytes it may take, raw or as the
// Brotli-compressed bytes the binary embeds. Prints every figure; exits 1 when one is over.
// Usage: node lint/size-budget.mjs [output folder]   (default: $HALVEX_FRONTEND_OUT_DIR, else dist)
import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { brotliCompressSync } from "node:zlib";

const here = dirname(fileURLToPath(import.meta.url));
const budget = JSON.parse(readFileSync(join(here, "..", "size-budget.json"), "utf8"));
const outDir = process.argv[2] || process.env.HALVEX_FRONTEND_OUT_DIR || join(here, "..", "dist");

function files(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const full = join(dir, e.name);
    return e.isDirectory() ? files(full) : [relative(outDir, full)];
  });
}

/** A glob of `*` (within one folder) and `**` (anything) as a regular expression. */
function globToRegExp(glob) {
  const escaped = glob.replace(/[.+^${}()|[\]\\]/g, "\\$&");
  return new RegExp(`^${escaped.replace(/\*\*/g, "\0").replace(/\*/g, "[^/]*").replace(/\0/g, ".*")}$`);
}

let all;
try {
  all = files(outDir);
} catch {
  console.error(`size budget: no built front end in ${outDir}`);
  process.exit(1);
}

let over = 0;
for (const [name, rule] of Object.entries(budget)) {
  const pattern = globToRegExp(rule.files);
  const group = all.filter((f) => pattern.test(f));
  const bytes = group.reduce((sum, f) => {
    const data = readFileSync(join(outDir, f));
    return sum + (rule.brotli ? brotliCompressSync(data).length : statSync(join(outDir, f)).size);
  }, 0);
  const ok = group.length > 0 && bytes <= rule.maxBytes;
  if (!ok) over += 1;
  const note = group.length === 0 ? " (no file matched)" : "";
  console.log(`${ok ? "ok  " : "OVER"} ${name}: ${bytes} of ${rule.maxBytes} bytes in ${group.length} files${note}`);
}
process.exit(over === 0 ? 0 : 1);
