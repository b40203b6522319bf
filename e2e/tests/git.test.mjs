// The git commands end to end: a temp repository changed, staged and committed through the
// page's bridge of the real application.
import assert from "node:assert/strict";
import { rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { launch, makeHome } from "../lib/driver.mjs";
import { gitRepo } from "../lib/git-repo.mjs";

describe("git commands (application)", () => {
  let s;
  let repo;
  let git;
  before(async () => {
    const home = makeHome();
    const made = gitRepo(home, "halvex-e2e-repo-");
    const { env } = made;
    ({ repo, git } = made);
    writeFileSync(join(repo, "hello world.txt"), "hello\n");
    s = await launch({ home, env });
  });
  after(async () => {
    await s?.close();
    if (repo) rmSync(repo, { recursive: true, force: true });
  });

  it("lists, diffs, stages and commits a change", async () => {
    assert.deepEqual(await s.invoke("git_changes", { path: repo }), {
      isRepo: true,
      branch: "main",
      hasCommits: false,
      changes: [{ path: "hello world.txt", index: "?", worktree: "?", from: null }],
    });
    const diff = await s.invoke("git_file_diff", { path: repo, file: "hello world.txt", staged: false, untracked: true });
    assert.match(diff, /^diff --git /);
    assert.match(diff, /\+hello\n$/);

    assert.equal(await s.invoke("git_stage", { path: repo, files: ["hello world.txt"] }), null);
    const staged = await s.invoke("git_changes", { path: repo });
    assert.deepEqual(staged.changes, [{ path: "hello world.txt", index: "A", worktree: " ", from: null }]);

    const hash = await s.invoke("git_commit", { path: repo, message: "\n  first commit  \n" });
    assert.equal(hash, git("rev-parse", "--short", "HEAD").trim());
    assert.equal(git("log", "-1", "--format=%s").trim(), "first commit");
    assert.deepEqual(await s.invoke("git_changes", { path: repo }), {
      isRepo: true,
      branch: "main",
      hasCommits: true,
      changes: [],
    });
  });

  it("summarises, unstages and shows staged diffs", async () => {
    writeFileSync(join(repo, "hello world.txt"), "hello again\n");
    assert.deepEqual(await s.invoke("git_status_brief", { path: repo }), { branch: "main", dirty: 1 });
    assert.equal(await s.invoke("git_branch", { path: repo }), "main");
    const overview = await s.invoke("git_overview", { path: repo });
    assert.equal(overview.clean, false);
    assert.deepEqual(overview.files, [{ code: "M", path: '"hello world.txt"' }]);
    assert.equal(overview.commits[0].subject, "first commit");
    assert.equal(overview.commits[0].author, "E2E Person");

    await s.invoke("git_stage", { path: repo, files: ["hello world.txt"] });
    const cached = await s.invoke("git_file_diff", { path: repo, file: "hello world.txt", staged: true, untracked: false });
    assert.match(cached, /-hello\n\+hello again\n/);
    assert.equal(await s.invoke("git_unstage", { path: repo, files: ["hello world.txt"] }), null);
    const after = await s.invoke("git_changes", { path: repo });
    assert.deepEqual(after.changes, [{ path: "hello world.txt", index: " ", worktree: "M", from: null }]);
  });

  it("answers with the exact error texts", async () => {
    const text = (p) => p.then(() => "resolved", (e) => e.message);
    assert.equal(await text(s.invoke("git_commit", { path: repo, message: " \n\t" })), "Write a commit message first.");
    assert.equal(await text(s.invoke("git_commit", { path: repo, message: "nothing here" })), "Nothing is staged.");
    assert.equal(await text(s.invoke("git_stage", { path: repo, files: [] })), "No files selected.");
    assert.equal(
      await text(s.invoke("git_stage", { path: repo, files: ["../outside.txt"] })),
      "That path is outside the project.",
    );
    assert.equal(await text(s.invoke("git_status_brief", { path: "" })), "That path no longer exists.");
    assert.equal(
      await text(s.invoke("git_file_diff", { path: repo, file: "hello world.txt", staged: false })),
      "invalid args `untracked` for command `git_file_diff`: command git_file_diff missing required key untracked",
    );
    assert.deepEqual(await s.invoke("git_changes", { path: join(repo, "no-such-folder") }), {
      isRepo: false,
      branch: "",
      hasCommits: false,
      changes: [],
    });
  });
});
