// Compresses every file of the built front end with Brotli and writes the C++ asset table.
// Usage: node embed-assets.mjs <dist folder> <output .cpp>
import { existsSync, readdirSync, readFileSync, statSync, writeFileSync, mkdirSync } from "node:fs";
import { join, relative, dirname, extname } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";

const [dist, out] = process.argv.slice(2);
const CONTENT_TYPES = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".mjs": "text/javascript",
  ".css": "text/css",
  ".png": "image/png",
  ".svg": "image/svg+xml",
  ".ico": "image/x-icon",
  ".json": "application/json",
  ".woff2": "font/woff2",
  ".woff": "font/woff",
  ".ttf": "font/ttf",
  ".wasm": "application/wasm",
  ".txt": "text/plain",
};

function walk(dir) {
  return readdirSync(dir).flatMap((name) => {
    const full = join(dir, name);
    return statSync(full).isDirectory() ? walk(full) : [full];
  });
}

const files = walk(dist).sort();
if (!files.some((f) => relative(dist, f) === "index.html")) {
  console.error(`embed-assets: ${dist}/index.html is missing`);
  process.exit(1);
}
let body = "// Generated at build time from the front end's dist folder. Do not edit.\n";
body += '#include "framework/core/assets.h"\n\nnamespace halvex::assets {\nnamespace {\n';
const rows = [];
files.forEach((file, i) => {
  const ext = extname(file).toLowerCase();
  const type = CONTENT_TYPES[ext];
  if (!type) {
    console.error(`embed-assets: no content type known for ${file}`);
    process.exit(1);
  }
  const raw = readFileSync(file);
  const packed = brotliCompressSync(raw, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } });
  const path = "/" + relative(dist, file).split("\\").join("/");
  body += `const unsigned char kData${i}[] = {`;
  for (let j = 0; j < packed.length; j++) body += (j % 32 === 0 ? "\n" : "") + packed[j] + ",";
  body += "\n};\n";
  rows.push(`  {${JSON.stringify(path)}, ${JSON.stringify(type)}, kData${i}, ${packed.length}u, ${raw.length}u},`);
});
body += "const EmbeddedAsset kTable[] = {\n" + rows.join("\n") + "\n};\n}  // namespace\n\n";
body += "std::span<const EmbeddedAsset> embedded_table() { return kTable; }\n}  // namespace halvex::assets\n";
// An unchanged table keeps its file time, so the build does not compile it again.
if (existsSync(out) && readFileSync(out, "utf8") === body) process.exit(0);
mkdirSync(dirname(out), { recursive: true });
writeFileSync(out, body);
