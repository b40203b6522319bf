// Output no program should be able to turn against the application: sequences that crashed or
// froze the screen model, and sizes no screen can show. After each the application must still
// answer, and at the end SIGTERM must still end it.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import { launch, waitGone } from "../lib/driver.mjs";

function appPid(s) {
  const children = readFileSync(`/proc/${s.driver.proc.pid}/task/${s.driver.proc.pid}/children`, "utf8");
  return Number(children.trim().split(/\s+/)[0]);
}

describe("hostile terminal output", () => {
  let s;
  before(async () => {
    s = await launch({ env: { SHELL: "/bin/sh" } });
  });
  after(async () => s?.close());

  async function spawnScript(id, script, size = { cols: 80, rows: 24 }) {
    await s.invoke("terminal_spawn", { id, cwd: s.home, shell: "/bin/sh", args: ["-c", script], env: null, ...size });
  }

  async function snapshotContaining(id, text) {
    return s.waitFor(
      (tid, want) =>
        window.__HALVEX_IPC__.invoke("terminal_snapshot", { id: tid, maxRows: null }).then((t) => (t.includes(want) ? t : null)),
      {},
      id,
      text,
    );
  }

  const streams = [
    ["sub-parameters before REP", String.raw`printf 'x\033[:::::::::::::::::::b'`, "xx"],
    ["eighteen parameters", String.raw`printf '\033[;;;;;;;;;;;;;;;;;;8h'`, ""],
    ["seventeen sub-parameters in SGR", String.raw`printf '\033[:::::::::::::::::m'`, ""],
    ["a zero-width character then REP", String.raw`printf '\342\200\213\033[b'`, ""],
    [
      "an OSC arriving one byte at a time",
      String.raw`for b in '\033' ']' 'P' '\002' '\033' '\\'; do printf "$b"; sleep 0.05; done`,
      "",
    ],
  ];
  streams.forEach(([name, script, before], i) => {
    it(`keeps answering after ${name}`, async () => {
      const id = `hostile_${i}`;
      await spawnScript(id, `${script}; printf 'after-%s' ok; sleep 30`);
      const text = await snapshotContaining(id, "after-ok");
      assert.equal(text, `${before}after-ok`);
      assert.equal(await s.invoke("get_app_version"), "0.9.6");
      await s.invoke("terminal_kill", { id });
    });
  });

  it("clamps sizes no screen can show and stays responsive", async () => {
    const id = "hostile_size";
    await spawnScript(id, "stty size; read a; stty size; sleep 30", { cols: 65535, rows: 65535 });
    await snapshotContaining(id, "1000 2000");
    assert.equal(await s.invoke("terminal_resize", { id, cols: 65535, rows: 65535 }), null);
    assert.equal(await s.invoke("terminal_resize", { id, cols: 5000, rows: 5000 }), null);
    await s.invoke("terminal_write", { id, data: "\n" });
    const text = await snapshotContaining(id, "\n1000 2000");
    assert.match(text, /^1000 2000\n+1000 2000$/);
    assert.equal(await s.invoke("get_app_version"), "0.9.6");
  });

  it("still ends on SIGTERM", async () => {
    const pid = appPid(s);
    process.kill(pid, "SIGTERM");
    assert.ok(await waitGone([pid], 15000), "the application ended");
  });
});
