// The dock's Changes tab at the smallest and a common window size, in both base themes: a diff
// longer than its panel scrolls inside it and never covers the check or the commit box.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { pagesInChromium, STARTED_WINDOW } from "./harness.mjs";
import { boxOf, overlap, topElementIs } from "./geometry.mjs";

const project = { id: "ws_a", name: "alpha", path: "/home/u/alpha", type: "terminal", compute: "local", checkCommand: "npm test" };

function diffOf(lines) {
  const body = Array.from({ length: lines }, (_, i) =>
    i % 3 === 0 ? `+added line ${i}` : i % 3 === 1 ? `-removed line ${i}` : ` context ${i}`,
  );
  return ["diff --git a/app.ts b/app.ts", "--- a/app.ts", "+++ b/app.ts", `@@ -1,${lines} +1,${lines} @@`, ...body].join("\n");
}

function answersFor(diffLines) {
  return {
    ...STARTED_WINDOW,
    cli_probe: { value: [] },
    claude_sessions_exist: { value: [] },
    terminal_spawn: { value: null },
    terminal_resize: { value: null },
    terminal_write: { value: null },
    terminal_kill: { value: null },
    git_branch: { value: "main" },
    git_status_brief: { value: { branch: "main", changed: 2, ahead: 0, behind: 0 } },
    git_changes: {
      value: {
        isRepo: true,
        branch: "main",
        hasCommits: true,
        changes: [
          { path: "src/app.ts", index: "M", worktree: " ", from: null },
          { path: "src/other.ts", index: " ", worktree: "M", from: null },
        ],
      },
    },
    git_file_diff: { value: diffOf(diffLines) },
    project_run_check: {
      value: { ok: true, code: 0, output: Array.from({ length: 40 }, (_, i) => `ok ${i}`).join("\n"), durationMs: 1200, timedOut: false },
    },
  };
}

function storage(theme) {
  return {
    "halvex.desktop.state.v1": JSON.stringify({
      workspaces: [project],
      activeWorkspaceId: "ws_a",
      settings: { reopenLastWorkspace: true, theme },
      workspaceBoards: {
        ws_a: { layout: { kind: "leaf" }, terminals: [{ name: "bash", slotId: "slot_a", shell: "/bin/bash", shellArgs: [] }] },
      },
    }),
    "halvex.desktop.threads.v1": JSON.stringify({ prefs: { ws_a: { dockOpen: true, dockTab: "changes" } } }),
  };
}

const CASES = [
  [1440, 900, 302],
  [900, 580, 13],
];

describe("dock changes at two window sizes", () => {
  const openInChromium = pagesInChromium();

  for (const theme of ["dark", "light"])
    for (const [width, height, lines] of CASES) {
      it(`keeps a ${lines}-line diff inside its panel at ${width}x${height} (${theme})`, async () => {
        const { page, problems } = await openInChromium({ answers: answersFor(lines), storage: storage(theme) });
        await page.setViewportSize({ width, height });
        const dock = page.locator("aside.dk-dock");
        await dock.locator(".dk-row-main", { hasText: "app.ts" }).first().click();
        await dock.locator(".dk-diff-line").first().waitFor();
        await dock.getByRole("button", { name: "Run check" }).click();
        await dock.locator(".dk-check-output").waitFor();

        const diff = await boxOf(dock.locator(".dk-diff"));
        const commitBox = await boxOf(dock.getByRole("textbox", { name: "Commit message" }));
        const commitButton = await boxOf(dock.getByRole("button", { name: /^Commit/ }));
        const runCheck = await boxOf(dock.getByRole("button", { name: "Run check" }));
        const output = await boxOf(dock.locator(".dk-check-output"));
        const panel = await boxOf(dock.locator(".dk-panel:not([hidden])"));
        for (const [name, box] of [
          ["commit box", commitBox],
          ["commit button", commitButton],
          ["Run check", runCheck],
          ["check output", output],
        ]) {
          assert.equal(overlap(diff, box), false, `the diff ${JSON.stringify(diff)} covers the ${name} ${JSON.stringify(box)}`);
          assert.ok(box.bottom <= panel.bottom + 0.5 && box.top >= panel.top - 0.5, `the ${name} is outside the panel`);
        }
        // The diff is longer than its box and scrolls inside it.
        const scroll = await dock.locator(".dk-diff").evaluate((el) => [el.scrollHeight, el.clientHeight, getComputedStyle(el).overflowY]);
        assert.ok(scroll[0] > scroll[1], `the diff fits (${scroll}); the check would prove nothing`);
        assert.equal(scroll[2], "auto");
        for (const target of [
          dock.getByRole("textbox", { name: "Commit message" }),
          dock.getByRole("button", { name: /^Commit/ }),
          dock.getByRole("button", { name: "Run check" }),
        ])
          assert.equal(await topElementIs(target), true, `${await target.evaluate((el) => el.outerHTML.slice(0, 80))} is covered`);

        // The theme's own colours: a green "Passed", monospaced output, a panel of the theme's mode.
        const look = await page.evaluate(() => {
          const root = getComputedStyle(document.documentElement);
          const colour = (value) => {
            const probe = document.createElement("i");
            probe.style.color = value;
            document.body.append(probe);
            const c = getComputedStyle(probe).color;
            probe.remove();
            return c;
          };
          const chip = document.querySelector(".dk-chip-ok");
          return {
            chip: getComputedStyle(chip).color,
            running: colour(root.getPropertyValue("--st-running")),
            output: getComputedStyle(document.querySelector(".dk-check-output")).fontFamily,
            dock: getComputedStyle(document.querySelector(".dk-dock")).backgroundColor,
            panel: colour(root.getPropertyValue("--bg-panel")),
          };
        });
        assert.equal(look.chip, look.running);
        assert.match(look.output, /monospace/);
        assert.equal(look.dock, look.panel);
        await dock.getByRole("textbox", { name: "Commit message" }).click();
        await page.keyboard.type("fix: the thing");
        assert.equal(await dock.getByRole("textbox", { name: "Commit message" }).inputValue(), "fix: the thing");
        await page.close();
        assert.deepEqual(problems, []);
      });
    }
});
