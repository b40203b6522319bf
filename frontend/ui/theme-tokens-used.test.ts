// Every custom property the front end reads with var() has a value in every theme: one that is
// missing silently falls back (or to nothing), so a chip is never green or a panel stays dark in
// a light theme without any error.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, it } from "vitest";
import { themes } from "./themes";

const ROOT = join(__dirname, "..");
const BASE = join(ROOT, "shell", "global.css");

function sources(dir: string, out: string[] = []): string[] {
  for (const name of readdirSync(dir)) {
    if (name === "node_modules" || name === "dist" || name.startsWith(".")) continue;
    const path = join(dir, name);
    if (statSync(path).isDirectory()) sources(path, out);
    else if (/\.(css|ts|tsx)$/.test(name) && !/\.test\.tsx?$/.test(name)) out.push(path);
  }
  return out;
}

/** The declarations of one rule of the base style sheet, by its exact selector. */
function declaredIn(css: string, selector: string): Set<string> {
  const start = css.indexOf(`${selector} {`);
  if (start < 0) throw new Error(`no rule ${selector} in the base style sheet`);
  const body = css.slice(start, css.indexOf("}", start));
  return new Set([...body.matchAll(/(--[\w-]+)\s*:/g)].map((m) => m[1]!));
}

const files = sources(ROOT);
const used = new Map<string, Set<string>>();
// Properties a component sets on its own element (in its style sheet, a style attribute or
// setProperty) for its children: they are not theme tokens.
const local = new Set<string>();
for (const file of files) {
  const text = readFileSync(file, "utf8");
  for (const m of text.matchAll(/var\(\s*(--[\w-]+)/g)) {
    if (!used.has(m[1]!)) used.set(m[1]!, new Set());
    used.get(m[1]!)!.add(relative(ROOT, file));
  }
  if (file === BASE) continue;
  if (file.endsWith(".css")) for (const m of text.matchAll(/(?:^|[;{\s])(--[\w-]+)\s*:/g)) local.add(m[1]!);
  else
    for (const m of text.matchAll(/\[?["'`](--[\w-]+)["'`](?:\s+as\s+string)?\]?\s*:|setProperty\(\s*["'](--[\w-]+)/g))
      local.add((m[1] ?? m[2])!);
}

const baseCss = readFileSync(BASE, "utf8");
const darkBase = declaredIn(baseCss, ":root");
const lightBase = declaredIn(baseCss, ':root[data-theme="light"]');

describe("custom properties used by the front end", () => {
  it("finds the uses it checks", () => {
    expect(used.get("--accent")?.size ?? 0).toBeGreaterThan(5);
    expect(local.has("--term-font")).toBe(true);
  });

  it.each(themes.map((t) => [t.id, t] as const))("are all defined by the %s theme", (_id, theme) => {
    const defined = new Set([...darkBase, ...(theme.mode === "light" ? lightBase : []), ...Object.keys(theme.tokens ?? {})]);
    const missing = [...used]
      .filter(([name]) => !defined.has(name) && !local.has(name))
      .map(([name, where]) => `${name} (${[...where].join(", ")})`);
    expect(missing).toEqual([]);
  });
});
