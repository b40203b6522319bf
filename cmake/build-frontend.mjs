// Builds the front end into a folder of the build tree and embeds it, but only when one of its
// sources changed since the last build of that tree. The build runs this on every invocation:
// the check walks the front end's own files (never node_modules or a build output), so adding,
// changing or removing a source is noticed without CMake being configured again.
// Usage: node build-frontend.mjs <frontend folder> <output folder> <assets .cpp> <npm program>
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { delimiter, dirname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";

const [frontend, outDir, assetsCpp, npm] = process.argv.slice(2);
const here = dirname(fileURLToPath(import.meta.url));
const embedScript = join(here, "embed-assets.mjs");
const stampFile = `${assetsCpp}.sources`;

// Package folders, build outputs and tool caches are not sources; neither are the test files.
const SKIPPED_FOLDERS = new Set(["node_modules", "dist", "coverage"]);
const isTestFile = (name) => /\.test\.[cm]?[jt]sx?$/.test(name);

function sourceFiles(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    if (entry.name.startsWith(".")) return [];
    const full = join(dir, entry.name);
    if (entry.isDirectory()) return SKIPPED_FOLDERS.has(entry.name) ? [] : sourceFiles(full);
    return entry.isFile() && !isTestFile(entry.name) ? [full] : [];
  });
}

function fingerprint() {
  const hash = createHash("sha256");
  hash.update(`node ${process.version}\n`);
  const files = [...sourceFiles(frontend), embedScript, fileURLToPath(import.meta.url)].sort();
  for (const file of files) {
    const st = statSync(file);
    hash.update(`${relative(frontend, file)}\0${st.size}\0${st.mtimeMs}\n`);
  }
  return hash.digest("hex");
}

function run(program, args, options) {
  const result = spawnSync(program, args, { stdio: "inherit", ...options });
  if (result.error) {
    console.error(`build-frontend: couldn't run ${program}: ${result.error.message}`);
    process.exit(1);
  }
  if (result.status !== 0) process.exit(result.status ?? 1);
}

const current = fingerprint();
const previous = existsSync(stampFile) ? readFileSync(stampFile, "utf8") : "";
if (current === previous && existsSync(assetsCpp) && existsSync(join(outDir, "index.html"))) process.exit(0);

console.log("Building and embedding the front end");
// The tools npm starts find node through PATH: the node running this script goes first, so the
// whole build uses the Node.js the build tree was configured with.
const env = {
  ...process.env,
  PATH: [dirname(process.execPath), process.env.PATH ?? ""].join(delimiter),
  HALVEX_FRONTEND_OUT_DIR: outDir,
};
run(npm, ["run", "--silent", "build"], { cwd: frontend, env });
run(process.execPath, [embedScript, outDir, assetsCpp]);
writeFileSync(stampFile, current);
