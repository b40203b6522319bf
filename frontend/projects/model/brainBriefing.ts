// The project briefing drafted from a scan of the tree, the README and the package scripts: a
// short Markdown text that agents get at the start of every thread. Lengths count UTF-16 units,
// as the editor's counter does.

export const BRAIN_MAX = 6_000;
export const readmeCandidates = ["README.md", "readme.md", "Readme.md", "README"];

export interface BrainScan {
  files: number;
  dirs: number;
  truncated: boolean;
  byExt: [string, number][];
  topDirs: [string, number][];
  keyFiles: string[];
}

const LANGUAGES: [string[], string][] = [
  [["ts", "tsx", "mts", "cts"], "TypeScript"],
  [["js", "jsx", "mjs", "cjs"], "JavaScript"],
  [["rs"], "Rust"],
  [["py"], "Python"],
  [["go"], "Go"],
  [["cs"], "C#"],
  [["java"], "Java"],
  [["kt"], "Kotlin"],
  [["swift"], "Swift"],
  [["rb"], "Ruby"],
  [["php"], "PHP"],
  [["c", "h"], "C"],
  [["cpp", "cc", "hpp"], "C++"],
  [["vue"], "Vue"],
  [["svelte"], "Svelte"],
  [["dart"], "Dart"],
  [["ex", "exs"], "Elixir"],
  [["scala"], "Scala"],
  [["lua"], "Lua"],
  [["sh"], "Shell"],
  [["ps1"], "PowerShell"],
  [["sql"], "SQL"],
  [["tf"], "Terraform"],
  [["css", "scss"], "CSS"],
  [["html"], "HTML"],
];

export const languageByExtension: ReadonlyMap<string, string> = new Map(
  LANGUAGES.flatMap(([exts, language]) => exts.map((ext) => [ext, language] as [string, string])),
);

export const toolingByFile: readonly [string, string][] = [
  ["package.json", "Node / npm"],
  ["pnpm-lock.yaml", "pnpm"],
  ["yarn.lock", "Yarn"],
  ["bun.lockb", "Bun"],
  ["tsconfig.json", "TypeScript config"],
  ["vite.config.ts", "Vite"],
  ["vite.config.js", "Vite"],
  ["next.config.js", "Next.js"],
  ["next.config.mjs", "Next.js"],
  ["cargo.toml", "Cargo"],
  ["pyproject.toml", "Python (pyproject)"],
  ["requirements.txt", "pip requirements"],
  ["go.mod", "Go modules"],
  ["dockerfile", "Docker"],
  ["docker-compose.yml", "Docker Compose"],
  ["makefile", "Make"],
];

export const SCRIPT_ORDER = ["dev", "start", "build", "test", "typecheck", "lint", "check", "format"];

const TITLE_NOTE =
  "Standing context for agents working in this repository. Edit freely: correct anything wrong, add conventions and things to avoid.";
const NOTES = "## Notes\nNothing was detected automatically — describe the stack, layout and how to run the project here.";

/** Cuts to at most `n` units with "…" at the end, never keeping half of a surrogate pair. */
export function truncateText(text: string, n: number): string {
  if (n <= 0) return "";
  if (text.length <= n) return text;
  let keep = n - 1;
  const last = text.charCodeAt(keep - 1);
  if (keep > 0 && last >= 0xd800 && last <= 0xdbff) keep--;
  return `${text.slice(0, keep).trimEnd()}…`;
}

export function collapseSpaces(text: string): string {
  return text.replace(/\s+/gu, " ").trim();
}

const byName = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);
const byCountThenName = (a: [string, number], b: [string, number]) => b[1] - a[1] || byName(a[0], b[0]);
const count = (n: unknown) => (typeof n === "number" && Number.isFinite(n) && n > 0 ? n : 0);

function stackSection(scan: BrainScan): string | null {
  const perLanguage = new Map<string, number>();
  for (const [ext, n] of scan.byExt) {
    const language = languageByExtension.get(ext.toLowerCase());
    if (language && count(n)) perLanguage.set(language, (perLanguage.get(language) ?? 0) + count(n));
  }
  const languages = [...perLanguage]
    .sort(byCountThenName)
    .slice(0, 8)
    .map(([language, n]) => `${language} (${n})`);
  const baseNames = new Set(scan.keyFiles.map((f) => f.slice(Math.max(f.lastIndexOf("/"), f.lastIndexOf("\\")) + 1).toLowerCase()));
  const tooling = [...new Set(toolingByFile.filter(([file]) => baseNames.has(file)).map(([, label]) => label))];
  const keyFiles = scan.keyFiles.slice(0, 16).map((f) => truncateText(collapseSpaces(f), 80));
  const lines: string[] = [];
  if (languages.length) lines.push(`- Languages by file count: ${languages.join(", ")}`);
  if (tooling.length) lines.push(`- Tooling: ${tooling.join(", ")}`);
  if (keyFiles.length) lines.push(`- Key files: ${keyFiles.join(", ")}`);
  return lines.length ? `## Stack\n${lines.join("\n")}` : null;
}

function layoutSection(scan: BrainScan): string | null {
  const folders = scan.topDirs.filter(([name]) => name !== "").sort(byCountThenName);
  if (!folders.length) return null;
  const lines = [`${scan.files} files in ${scan.dirs} folders${scan.truncated ? " (scan stopped early — the project is larger)" : ""}`];
  for (const [name, n] of folders.slice(0, 12))
    lines.push(`- \`${truncateText(collapseSpaces(name), 60)}/\` — ${n} ${n === 1 ? "file" : "files"}`);
  if (folders.length > 12) lines.push(`- …and ${folders.length - 12} more folders`);
  return `## Layout\n${lines.join("\n")}`;
}

function scriptRank(name: string): number {
  const at = SCRIPT_ORDER.indexOf(name);
  return at < 0 ? SCRIPT_ORDER.length : at;
}

function runSection(scripts: ReadonlyMap<string, string>): string | null {
  if (!scripts.size) return null;
  const names = [...scripts.keys()].sort((a, b) => scriptRank(a) - scriptRank(b) || byName(a, b));
  const lines = names.slice(0, 12).map((name) => {
    const run = name === "test" || name === "start" ? `npm ${name}` : `npm run ${truncateText(collapseSpaces(name), 40)}`;
    return `- \`${run}\` — ${truncateText(collapseSpaces(scripts.get(name)!), 120)}`;
  });
  if (names.length > 12) lines.push(`- …and ${names.length - 12} more scripts in package.json`);
  return `## Run and test\n${lines.join("\n")}`;
}

function readmeSection(readme: string | null | undefined): string | null {
  if (!readme) return null;
  const text = readme
    .replace(/^\uFEFF/, "")
    .split(/\r?\n/)
    .slice(0, 40)
    .map((line) => truncateText(line.trimEnd(), 200).replace(/^(#{1,4})\s/u, "##$1 "))
    .join("\n")
    .replace(/\n{3,}/g, "\n\n")
    .trim();
  return text ? `## From the README\n${text}` : null;
}

/** The briefing, at most 6,000 units; each section gives up room in proportion to its length. */
export function composeBrainBriefing(
  name: string,
  scan: BrainScan,
  readme: string | null | undefined,
  scripts: ReadonlyMap<string, string>,
): string {
  const shownName = collapseSpaces(name) ? truncateText(collapseSpaces(name), 80) : "This project";
  const title = `# ${shownName} — project briefing\n${TITLE_NOTE}`;
  let sections = [stackSection(scan), layoutSection(scan), runSection(scripts), readmeSection(readme)].filter(
    (s): s is string => s !== null,
  );
  if (!sections.length) sections = [NOTES];
  const room = BRAIN_MAX - title.length - 2 * sections.length;
  const total = sections.reduce((sum, s) => sum + s.length, 0);
  if (total > room) sections = sections.map((s) => truncateText(s, Math.floor((s.length * room) / total))).filter((s) => s !== "");
  return truncateText([title, ...sections].join("\n\n"), BRAIN_MAX);
}
