// Project files, the project scan and the check runner through the real bridge.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { InvokeError, launch } from "../lib/driver.mjs";

describe("project commands", () => {
  let s;
  let base;
  let root;
  before(async () => {
    base = realpathSync(mkdtempSync(join(tmpdir(), "halvex-e2e-project-")));
    root = join(base, "P");
    mkdirSync(join(root, "src"), { recursive: true });
    mkdirSync(join(base, "outside"));
    writeFileSync(join(base, "outside", "secret.txt"), "secret");
    writeFileSync(join(root, "src", "main.rs"), "fn main() {}\n");
    writeFileSync(join(root, "README.md"), "# P\n");
    symlinkSync(join(base, "outside"), join(root, "escape"));
    s = await launch();
  });
  after(async () => {
    await s?.close();
    rmSync(base, { recursive: true, force: true });
  });

  it("lists, writes and reads back a file", async () => {
    assert.equal(await s.invoke("project_write_file", { root, rel: "notes/today.md", contents: "héllo\r\n€\n" }), null);
    assert.equal(readFileSync(join(root, "notes", "today.md"), "utf8"), "héllo\r\n€\n");

    const listing = await s.invoke("project_list_dir", { root, rel: "" });
    assert.equal(listing.truncated, false);
    assert.deepEqual(
      listing.entries.map((e) => [e.name, e.rel, e.dir]),
      [
        ["notes", "notes", true],
        ["src", "src", true],
        ["escape", "escape", false],
        ["README.md", "README.md", false],
      ],
    );

    const read = await s.invoke("project_read_file", { root, rel: "notes/today.md" });
    assert.deepEqual(read, {
      text: "héllo\r\n€\n",
      size: Buffer.byteLength("héllo\r\n€\n"),
      truncated: false,
      binary: false,
      lossy: false,
      exists: true,
    });
  });

  it("refuses a path that leaves the project with its exact text", async () => {
    for (const rel of ["escape/secret.txt", "../outside/secret.txt"]) {
      await assert.rejects(
        s.invoke("project_read_file", { root, rel }),
        (e) => e instanceof InvokeError && e.message === "That path is outside the project.",
      );
    }
    await assert.rejects(
      s.invoke("project_write_file", { root, rel: "escape/planted.txt", contents: "x" }),
      (e) => e.message === "That path is outside the project.",
    );
  });

  it("scans the project", async () => {
    const scan = await s.invoke("project_brain_scan", { root });
    assert.equal(scan.truncated, false);
    // src/main.rs, README.md and the note written above; the link is not followed.
    assert.deepEqual([scan.files, scan.dirs], [3, 2]);
    assert.deepEqual(scan.byExt, [["md", 2], ["rs", 1]]);
    assert.deepEqual(scan.topDirs, [["(root)", 1], ["notes", 1], ["src", 1]]);
    assert.deepEqual(scan.keyFiles, ["README.md"]);
  });

  it("runs a check command in the project folder", async () => {
    const pass = await s.invoke("project_run_check", { cwd: root, command: "cat README.md; echo warn >&2", timeoutSecs: 60 });
    assert.equal(pass.ok, true);
    assert.equal(pass.code, 0);
    assert.equal(pass.timedOut, false);
    assert.equal(pass.output, "# P\nwarn\n");
    assert.equal(typeof pass.durationMs, "number");

    const fail = await s.invoke("project_run_check", { cwd: root, command: "exit 7", timeoutSecs: 60 });
    assert.deepEqual([fail.ok, fail.code, fail.timedOut], [false, 7, false]);

    const killed = await s.invoke("project_run_check", { cwd: root, command: "kill -9 $$", timeoutSecs: 60 });
    assert.equal(killed.code, null);

    await assert.rejects(
      s.invoke("project_run_check", { cwd: root, command: "  ", timeoutSecs: 60 }),
      (e) => e.message === "This project has no check command yet.",
    );
    await assert.rejects(
      s.invoke("project_run_check", { cwd: root, command: "true" }),
      (e) => e.message === "invalid args `timeoutSecs` for command `project_run_check`: command project_run_check missing required key timeoutSecs",
    );
  });
});
