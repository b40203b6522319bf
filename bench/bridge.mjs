// Measures the bridge of the application layer in the real web view (test host under Xvfb):
//  - invoke round trip of a trivial command (median and p99 of 200 blocks of 50 sequential calls, after warm-up);
//  - delivered events per second for a burst of 100,000 small events from one native thread,
//    checking that none is lost or reordered.
//  - the floor of an invoke: the same timing of a WebKit script message that a bare view
//    (bench/bare_webview) answers at once, alternated with the application's in three rounds.
// Run: dbus-run-session -- xvfb-run -a node bench/bridge.mjs   (after building)
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launch, TEST_HOST_BINARY } from "../e2e/lib/driver.mjs";
import { startBare } from "./lib/bare_page.mjs";

// Runs in the page: 500 calls to warm up, then 200 blocks of 50 sequential calls. The page's clock
// is coarse (about 1 ms), so each block's mean is one sample.
async function timeCalls(call) {
  for (let i = 0; i < 500; i++) await call();
  const times = [];
  for (let b = 0; b < 200; b++) {
    const t = performance.now();
    for (let i = 0; i < 50; i++) await call();
    times.push((performance.now() - t) / 50);
  }
  times.sort((a, b) => a - b);
  return { median: times[times.length >> 1], p99: times[Math.floor(times.length * 0.99)] };
}

async function bareFloor() {
  const page = join(mkdtempSync(join(tmpdir(), "halvex-bridge-")), "page.html");
  writeFileSync(
    page,
    `<!doctype html><html><body><script>
      let report = null;
      window.benchReport = () => report;
      const echo = window.webkit.messageHandlers.echo;
      const message = () => ({ key: "k", cmd: "ping", args: "{}", bytes: false });
      (${timeCalls})(() => echo.postMessage(message()).then((text) => JSON.parse(text))).then(
        (r) => (report = r),
        (e) => (report = { error: String(e) }),
      );
    </script></body></html>`,
  );
  const result = await startBare(page, ["--report-after-ms", "0"]).report();
  if (result.error) throw new Error(`bare page: ${result.error}`);
  return result;
}

const s = await launch({ binary: TEST_HOST_BINARY });
try {
  const rounds = [];
  for (let r = 0; r < 3; r++) {
    const app = await s.run(`async () => (${timeCalls})(() => window.__HALVEX_IPC__.invoke("ping"))`);
    rounds.push({ app, floor: await bareFloor() });
  }
  const events = await s.run(async () => {
    const ipc = window.__HALVEX_IPC__;
    let n = 0;
    let ordered = true;
    await ipc.listen("bench://e", (e) => {
      if (e.payload.seq !== n) ordered = false;
      n++;
    });
    const done = new Promise((r) => ipc.listen("bench://e-done", () => r()));
    const t = performance.now();
    await ipc.invoke("plugin:test|burst", { event: "bench://e", count: 100000 });
    await done;
    const ms = performance.now() - t;
    return { received: n, ordered, ms, perSecond: Math.round((n / ms) * 1000) };
  });
  const ms = (n) => `${n.toFixed(3)} ms`;
  for (const { app, floor } of rounds) {
    console.log(
      `invoke round trip: median ${ms(app.median)}, p99 ${ms(app.p99)}; ` +
        `bare WebKit message: median ${ms(floor.median)}, p99 ${ms(floor.p99)}; ratio ${(app.median / floor.median).toFixed(2)}`,
    );
  }
  console.log(
    `events: ${events.received} received in ${events.ms.toFixed(0)} ms = ${events.perSecond} events/s, ordered: ${events.ordered}`,
  );
} finally {
  await s.close();
}
