// Measures the bridge of the application layer in the real web view (test host under Xvfb):
//  - invoke round trip of a trivial command (median and p99 of 200 blocks of 50 sequential calls, after warm-up);
//  - delivered events per second for a burst of 100,000 small events from one native thread,
//    checking that none is lost or reordered.
// Run: dbus-run-session -- xvfb-run -a node bench/bridge.mjs   (after building)
import { launch, TEST_HOST_BINARY } from "../e2e/lib/driver.mjs";

const s = await launch({ binary: TEST_HOST_BINARY });
try {
  const invoke = await s.run(async () => {
    const ipc = window.__HALVEX_IPC__;
    for (let i = 0; i < 500; i++) await ipc.invoke("ping");
    // The page's clock is coarse (about 1 ms), so calls are timed in blocks of 50 and the
    // per-call figure is the block's mean.
    const times = [];
    for (let b = 0; b < 200; b++) {
      const t = performance.now();
      for (let i = 0; i < 50; i++) await ipc.invoke("ping");
      times.push((performance.now() - t) / 50);
    }
    times.sort((a, b) => a - b);
    return { median: times[times.length >> 1], p99: times[Math.floor(times.length * 0.99)] };
  });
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
  console.log(`invoke round trip: median ${invoke.median.toFixed(3)} ms, p99 ${invoke.p99.toFixed(3)} ms`);
  console.log(
    `events: ${events.received} received in ${events.ms.toFixed(0)} ms = ${events.perSecond} events/s, ordered: ${events.ordered}`,
  );
} finally {
  await s.close();
}
