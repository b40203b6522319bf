// Terminal sessions and the CLI commands through the real bridge: a shell is spawned, typed
// into, read back as output events and as a screen snapshot, and killed.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { InvokeError, launch, ROOT } from "../lib/driver.mjs";

const FAKEBIN = join(ROOT, "tests", "fixtures", "fakebin");

describe("terminals", () => {
  let s;
  before(async () => {
    s = await launch({ env: { PATH: `${FAKEBIN}:/usr/bin:/bin`, SHELL: "/bin/sh" } });
  });
  after(async () => s?.close());

  it("spawns a shell, shows its output in events and in the snapshot, and reports its exit", async () => {
    const id = "term_e2e_1";
    await s.run(async (termId) => {
      const ipc = window.__HALVEX_IPC__;
      window.__term = { output: "", exits: [], order: [] };
      await ipc.listen("terminal://output", (e) => {
        if (e.payload.id !== termId) return;
        window.__term.output += e.payload.data;
        window.__term.order.push("output");
      });
      await ipc.listen("terminal://exit", (e) => {
        if (e.payload.id !== termId) return;
        window.__term.exits.push(e.payload);
        window.__term.order.push("exit");
      });
    }, id);

    const spawned = await s.invoke("terminal_spawn", {
      id,
      cwd: s.home,
      shell: "/bin/sh",
      args: null,
      env: { HALVEX_WORKSPACE_ID: "w1" },
      cols: 80,
      rows: 24,
    });
    assert.equal(spawned, null);
    assert.equal(await s.invoke("terminal_write", { id, data: "echo hi\n" }), null);

    // The command's own output line (its echo reads "echo hi").
    await s.waitFor(() => (window.__term.output.includes("\r\nhi\r\n") ? true : null));
    const snapshot = await s.invoke("terminal_snapshot", { id, maxRows: null });
    assert.ok(snapshot.split("\n").includes("hi"), `snapshot: ${JSON.stringify(snapshot)}`);
    assert.equal(await s.invoke("terminal_snapshot", { id, maxRows: 1 }), snapshot.split("\n").at(-1));

    assert.equal(await s.invoke("terminal_kill", { id }), null);
    const exit = await s.waitFor(() => window.__term.exits[0] ?? null);
    assert.deepEqual(exit, { id, code: 0 });
    // Events keep their record's key order on the way to the page (read there: the driver's
    // transport does not keep it).
    assert.deepEqual(await s.run(() => Object.keys(window.__term.exits[0])), ["id", "code"]);
    const order = await s.run(() => window.__term.order);
    assert.equal(order.at(-1), "exit");
    assert.equal(order.filter((o) => o === "exit").length, 1);
  });

  it("marks input the terminal hides (a password prompt), not input a line editor echoes itself", async () => {
    const id = "term_e2e_echo";
    const script = "stty -echo; printf 'pw:'; read secret; stty echo; printf 'name:'; read name; sleep 30";
    await s.invoke("terminal_spawn", { id, cwd: s.home, shell: "/bin/sh", args: ["-c", script], env: null, cols: 80, rows: 24 });
    const shows = (text) =>
      s.waitFor(
        (tid, want) => window.__HALVEX_IPC__.invoke("terminal_snapshot", { id: tid, maxRows: null }).then((t) => (t.includes(want) ? t : null)),
        {},
        id,
        text,
      );
    await shows("pw:");
    assert.deepEqual(await s.invoke("terminal_write", { id, data: "hunter2\n" }), { echo: false });
    await shows("name:");
    assert.equal(await s.invoke("terminal_write", { id, data: "ann\n" }), null);
    assert.ok(!(await shows("ann")).includes("hunter2"));
    await s.invoke("terminal_kill", { id });
  });

  it("answers the exact errors for ended sessions and bad arguments", async () => {
    const gone = "That terminal session is no longer running.";
    await assert.rejects(s.invoke("terminal_write", { id: "never", data: "x" }), new InvokeError(gone));
    await assert.rejects(s.invoke("terminal_snapshot", { id: "never" }), new InvokeError(gone));
    assert.equal(await s.invoke("terminal_kill", { id: "never" }), null);
    await assert.rejects(
      s.invoke("terminal_resize", { id: "never", cols: 70000, rows: 24 }),
      new InvokeError("invalid args `cols` for command `terminal_resize`: invalid value: integer `70000`, expected u16"),
    );
    await assert.rejects(
      s.invoke("terminal_spawn", { id: "bad", cwd: "", shell: "no-such-shell-xyz", cols: 80, rows: 24 }),
      (e) => e instanceof InvokeError && e.message.startsWith("Couldn't start `no-such-shell-xyz`: "),
    );
  });

  it("probes the installed CLIs", async () => {
    const results = await s.invoke("cli_probe", { ids: ["claude", "../x", "not-installed-cli"] });
    assert.deepEqual(results, [
      { id: "claude", found: true, path: join(FAKEBIN, "claude"), version: "9.9.9 (Claude Code)" },
      { id: "not-installed-cli", found: false, path: null, version: null },
    ]);
  });

  it("tells which claude conversations can be resumed", async () => {
    const kept = "3f2a1b4c-0d9e-4f8a-9b7c-123456789abc";
    const gone = "ffffffff-ffff-ffff-ffff-ffffffffffff";
    const folder = join(s.home, ".claude", "projects", "-home-user-web");
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, `${kept}.jsonl`), "{}\n");
    assert.deepEqual(await s.invoke("claude_sessions_exist", { ids: [gone, kept, "not-an-id"] }), [kept]);
  });
});
