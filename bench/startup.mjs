// Start-up: from the program's exec to its page's first contentful paint (the main window's frame,
// which index.html draws before the modules load), for the real application and for a minimal
// page in a bare WebKitGTK view (build/bench/bare_webview), alternating, with where the
// application's time goes: exec to the page's navigation start (GTK, the web process) and from
// there to the first paint.
// Exec times come from /proc (clock ticks, 10 ms); page times from the page's own clock.
// Run: dbus-run-session -- node bench/startup.mjs [--rounds 7] [--compare <other program>] [--cold-shaders]
//      (each start gets a virtual display of its own; --compare alternates a second build of the
//      application, e.g. a copy of the program before a change, with the two)
// Without a GPU, WebKit paints through Mesa's software renderer, which compiles each shader the
// first time a page draws with it and keeps it in a disk cache under the user's cache directory.
// The application starts with a private HOME, the bare view with the real one: both get the same
// shader cache here, warmed by one uncounted start of each program, as on a user's machine after
// the first start. --cold-shaders gives every start an empty cache instead (a machine's first start).
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { APP_BINARY, launch, makeHome } from "../e2e/lib/driver.mjs";
import { startBare } from "./lib/bare_page.mjs";
import { onOwnDisplay } from "./lib/display.mjs";
import { descendantNamed, median, startedAtMs } from "./lib/processes.mjs";

const rounds = Number(process.argv[process.argv.indexOf("--rounds") + 1]) || 7;
const compare = process.argv.includes("--compare") ? process.argv[process.argv.indexOf("--compare") + 1] : null;
const coldShaders = process.argv.includes("--cold-shaders");
const shaderCaches = [];
const newShaderCache = () => {
  shaderCaches.push(mkdtempSync(join(tmpdir(), "halvex-shaders-")));
  process.env.MESA_SHADER_CACHE_DIR = shaderCaches.at(-1);
};
newShaderCache();

/** Runs one start; with --cold-shaders, on an empty shader cache. */
async function start(run) {
  if (coldShaders) newShaderCache();
  return onOwnDisplay(run);
}

const minimalPage = join(mkdtempSync(join(tmpdir(), "halvex-start-")), "page.html");
writeFileSync(minimalPage, `<!doctype html><html><body style="background:#0b0e14;color:#ddd"><h1>Hello</h1></body></html>`);

const paintOf = (timing) => timing.paint["first-contentful-paint"] ?? timing.paint["first-paint"];

async function application(binary = APP_BINARY) {
  const home = makeHome();
  const s = await launch({ home, binary });
  try {
    const pid = descendantNamed(s.driver.proc.pid, basename(binary));
    if (!pid) throw new Error("the application process was not found under the driver");
    const execAt = startedAtMs(pid);
    // The driver's session can be ready before the shell's first paint: wait for it.
    const timing = await s.waitFor(() => {
      const paint = {};
      for (const e of performance.getEntriesByType("paint")) paint[e.name] = e.startTime;
      if (Object.keys(paint).length === 0) return null;
      const marks = Object.fromEntries(performance.getEntriesByType("mark").map((e) => [e.name, e.startTime]));
      return { timeOrigin: performance.timeOrigin, paint, marks };
    }, { timeout: 30000 });
    const navigation = timing.timeOrigin - execAt;
    return { total: navigation + paintOf(timing), navigation, paint: paintOf(timing), marks: timing.marks };
  } finally {
    await s.close();
  }
}

async function bare() {
  const view = startBare(minimalPage, ["--report-after-ms", "500"]);
  const execAt = startedAtMs(view.proc.pid);
  const timing = await view.report();
  const navigation = timing.timeOrigin - execAt;
  return { total: navigation + paintOf(timing), navigation, paint: paintOf(timing) };
}

if (!coldShaders) {
  await start(() => application());
  if (compare) await start(() => application(compare));
  await start(bare);
}
const apps = [];
const others = [];
const bares = [];
for (let i = 0; i < rounds; i++) {
  apps.push(await start(() => application()));
  if (compare) others.push(await start(() => application(compare)));
  bares.push(await start(bare));
}
for (const dir of shaderCaches) rmSync(dir, { recursive: true, force: true, maxRetries: 5 });
const m = (list, key) => median(list.map((x) => x[key]));
const f = (n) => `${n.toFixed(0)} ms`;
console.log(`${rounds} rounds each, alternating, ${coldShaders ? "every start on an empty" : "on a warm"} shader cache; medians`);
console.log(
  `application: exec -> shell drawn ${f(m(apps, "total"))} (exec -> navigation ${f(m(apps, "navigation"))}, ` +
    `navigation -> first paint ${f(m(apps, "paint"))})`,
);
if (compare) {
  console.log(
    `${compare}: exec -> shell drawn ${f(m(others, "total"))} (exec -> navigation ${f(m(others, "navigation"))}, ` +
      `navigation -> first paint ${f(m(others, "paint"))}), ` +
      `ratio ${(m(others, "total") / m(bares, "total")).toFixed(2)}`,
  );
}
console.log(
  `minimal page: exec -> drawn ${f(m(bares, "total"))} (exec -> navigation ${f(m(bares, "navigation"))}, navigation -> first paint ${f(m(bares, "paint"))})`,
);
console.log(`ratio ${(m(apps, "total") / m(bares, "total")).toFixed(2)}`);
// The page's own performance marks, when the build sets them (one made for a measurement of where
// the time goes): medians, from navigation start, in order.
for (const [label, list] of [["application", apps], [compare, others]]) {
  const marks = [...new Set(list.flatMap((a) => Object.keys(a.marks)))]
    .map((name) => [name, median(list.map((a) => a.marks[name]).filter((x) => x !== undefined))])
    .sort((a, b) => a[1] - b[1]);
  if (marks.length) console.log(`${label}: ${marks.map(([name, at]) => `${name} ${f(at)}`).join(", ")}`);
}
