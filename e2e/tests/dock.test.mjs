// The project dock in the real application: a temp repository's change reviewed, staged and
// committed in the Changes tab, and a local page previewed in the Browser tab without any way to
// the application's commands.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { launch, makeHome } from "../lib/driver.mjs";
import { gitRepo } from "../lib/git-repo.mjs";
import { startModelServer, textReply } from "../lib/model-server.mjs";
import { STATE_KEY, oneBashPane, restoreState } from "../lib/app-state.mjs";
import { clickText as click, typeText } from "../lib/ui.mjs";

describe("project dock (application)", () => {
  let s;
  let repo;
  let git;
  let server;
  let port;
  before(async () => {
    const home = makeHome();
    const made = gitRepo(home, "halvex-e2e-dock-", { SHELL: "/bin/bash" });
    const { env } = made;
    ({ repo, git } = made);
    writeFileSync(join(repo, "app.txt"), "one\n");
    git("add", "app.txt");
    git("commit", "-q", "-m", "start");
    writeFileSync(join(repo, "app.txt"), "two\n");

    // A local page that reports whether it can reach the application's bridge.
    server = createServer((req, res) => {
      res.setHeader("content-type", "text/html");
      res.end(`<!doctype html><title>dev server</title><script>
        const report = (r) => parent.postMessage({ frameResult: r }, "*");
        const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.halvexIpc;
        if (window.__HALVEX_IPC__) report("bridge-visible");
        else if (!h) report("no-handler");
        else h.postMessage({ key: "guess", cmd: "get_home_dir", args: {} }).then(
          (v) => report("answered:" + v), (e) => report("rejected:" + e));
      </script>`);
    });
    await new Promise((r) => server.listen(0, "127.0.0.1", r));
    port = server.address().port;

    s = await launch({ home, env });
    // A project with one bash pane, so no picker covers the stage and the dock can show.
    await restoreState(
      s,
      oneBashPane({ id: "ws_dock", name: "dock", path: repo }),
    );
  });
  after(async () => {
    await s?.close();
    server?.close();
    if (repo) rmSync(repo, { recursive: true, force: true });
  });

  it("reviews, stages and commits a change", async () => {
    await click(s, "button", "Show the project dock");
    await s.waitFor(() =>
      document.querySelector('aside.dk-dock [role="tab"][aria-selected="true"]')
        ?.textContent === "Changes"
        ? true
        : null,
    );
    await s.waitFor(() =>
      document
        .querySelector('[data-testid="dock-branch"]')
        ?.textContent.trim() === "main"
        ? true
        : null,
    );

    await click(s, 'section[aria-label="Changes"] .dk-row-main', "app.txt");
    const diff = await s.waitFor(() => {
      const rows = [...document.querySelectorAll(".dk-diff .dk-diff-line")];
      return rows.length
        ? rows.map(
            (r) =>
              `${r.className.replace("dk-diff-line dk-diff-", "")}:${r.textContent}`,
          )
        : null;
    });
    assert.ok(
      diff.includes("del:-one") && diff.includes("add:+two"),
      `diff rows: ${diff}`,
    );
    assert.ok(
      diff.includes("meta:--- a/app.txt"),
      `file headers are meta rows: ${diff}`,
    );

    await click(s, "button", "Stage app.txt");
    // The selection follows the file into Staged, and the commit button counts it.
    await s.waitFor(() =>
      document.querySelector(
        'section[aria-label="Staged"] .dk-row.is-selected',
      ) &&
      [...document.querySelectorAll(".dk-commit button")].some((b) =>
        b.textContent.includes("Commit 1 staged"),
      )
        ? true
        : null,
    );
    assert.equal(git("diff", "--cached", "--name-only").trim(), "app.txt");

    await typeText(
      s,
      'textarea[aria-label="Commit message"]',
      "Change the greeting",
    );
    await click(s, ".dk-commit button", "Commit 1 staged");
    await s.waitFor(() =>
      document.body.textContent.includes("Working tree clean") ? true : null,
    );
    assert.equal(git("log", "-1", "--format=%s").trim(), "Change the greeting");
    assert.equal(git("status", "--porcelain").trim(), "");
    assert.equal(
      await s.run(
        () =>
          document.querySelector('textarea[aria-label="Commit message"]').value,
      ),
      "",
    );

    // A branch switched outside the application shows up with the next poll.
    git("switch", "-q", "-c", "feature");
    await s.waitFor(
      () =>
        document
          .querySelector('[data-testid="dock-branch"]')
          ?.textContent.trim() === "feature"
          ? true
          : null,
      {
        timeout: 15000,
      },
    );
  });

  it("drafts a commit message on the AI machine and runs the project's check", async () => {
    const models = await startModelServer();
    try {
      await models.models({
        data: [{ id: "qwen3.8-27b", meta: { n_ctx: 32768 } }],
      });
      await models.replies(textReply('```text\n"feat(app): say three"\n```'));
      writeFileSync(join(repo, "app.txt"), "three\n");
      git("add", "app.txt");
      // Local chores on, one AI machine, and a check command for the project.
      await s.run(
        (key, endpoint) => {
          const doc = JSON.parse(localStorage.getItem(key));
          doc.settings = {
            ...doc.settings,
            localChores: true,
            defaultMachineId: "machine_e2e",
            machines: [
              {
                id: "machine_e2e",
                name: "fake",
                endpoint,
                model: "qwen3.8-27b",
                share: "",
                modelOptions: {},
                knownModels: [],
              },
            ],
          };
          doc.workspaces[0].checkCommand = `printf 'checked %s' "$(cat app.txt)"; exit 3`;
          localStorage.setItem(key, JSON.stringify(doc));
          location.reload();
        },
        STATE_KEY,
        models.url,
      );
      await new Promise((r) => setTimeout(r, 500));
      await s.waitFor(() => (window.__HALVEX_IPC__ ? true : null));

      await click(s, ".dk-commit button", "Draft");
      const drafted = await s.waitFor(() => {
        const v = document.querySelector(
          'textarea[aria-label="Commit message"]',
        )?.value;
        return v ? v : null;
      });
      assert.equal(drafted, "feat(app): say three");
      const sent = (await models.requests()).at(-1).body;
      assert.equal(sent.model, "qwen3.8-27b");
      assert.equal(sent.max_tokens, 2048);
      assert.match(
        sent.messages[0].content,
        /^You write git commit messages\./,
      );
      assert.match(
        sent.messages[1].content,
        /^Write the commit message for this staged diff:\n\n--- app\.txt\n.*\n\+three/s,
      );

      await click(s, ".dk-check button", "Run check");
      const result = await s.waitFor(() => {
        const box = document.querySelector(".dk-check-result");
        return box
          ? [...box.querySelectorAll(".dk-chip")]
              .map((c) => c.textContent.trim())
              .concat(box.querySelector("pre").textContent)
          : null;
      });
      assert.equal(result[0], "Failed");
      assert.equal(result[2], "exit 3");
      assert.equal(result.at(-1), "checked three");

      await click(s, ".dk-commit button", "Commit 1 staged");
      await s.waitFor(() =>
        document.body.textContent.includes("Working tree clean") ? true : null,
      );
      assert.equal(
        git("log", "-1", "--format=%s").trim(),
        "feat(app): say three",
      );
    } finally {
      await models.stop();
    }
  });

  it("previews a loopback page that cannot reach any command", async () => {
    await click(s, 'aside.dk-dock [role="tab"]', "Browser");
    await s.run(() => {
      window.__frameResults = [];
      window.addEventListener(
        "message",
        (e) =>
          e.data &&
          e.data.frameResult &&
          window.__frameResults.push(e.data.frameResult),
      );
    });
    // A public host is refused before any frame exists.
    await typeText(
      s,
      'input[aria-label="Preview address"]',
      "example.com\uE007",
      { settle: false },
    );
    const refusal = await s.waitFor(
      () =>
        document.querySelector('.dk-browser [role="alert"]')?.textContent ??
        null,
    );
    assert.equal(
      refusal,
      "Only local dev servers can be previewed here (localhost, 127.0.0.1 or [::1]).",
    );
    assert.equal(
      await s.run(() => document.querySelectorAll(".dk-frame").length),
      0,
    );

    await typeText(
      s,
      'input[aria-label="Preview address"]',
      `\uE009a\uE009\uE017127.0.0.1:${port}\uE007`,
      { settle: false },
    );
    const frame = await s.waitFor(() => {
      const f = document.querySelector(".dk-frame");
      return f
        ? { src: f.getAttribute("src"), sandbox: f.getAttribute("sandbox") }
        : null;
    });
    assert.deepEqual(frame, {
      src: `http://127.0.0.1:${port}`,
      sandbox:
        "allow-scripts allow-same-origin allow-forms allow-popups allow-modals",
    });
    const result = await s.waitFor(
      () => (window.__frameResults.length ? window.__frameResults[0] : null),
      { timeout: 10000 },
    );
    assert.ok(
      result === "no-handler" ||
        result.startsWith("rejected:") ||
        result.includes("IPC message refused"),
      `frame result: ${result}`,
    );
    assert.ok(
      !result.includes("/"),
      "the frame must not learn the home folder",
    );
  });
});
