// Every view at a large and at the smallest window size: no control is drawn over another, nothing
// is cut at its top, and text that does not fit ends in an ellipsis instead of a cut word.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { pagesInChromium, STARTED_WINDOW } from "./harness.mjs";
import { boxOf, overlap, visibleBoxes, within } from "./geometry.mjs";

const answers = {
  ...STARTED_WINDOW,
  cli_probe: {
    value: [
      { id: "claude", found: true, path: "/usr/bin/claude", version: null },
      { id: "opencode", found: false, path: null, version: null },
    ],
  },
  claude_sessions_exist: { value: [] },
  thread_active: { value: [] },
  terminal_spawn: { value: null },
  terminal_resize: { value: null },
  terminal_write: { value: null },
  terminal_kill: { value: null },
  git_branch: { value: "feature/units-of-work-for-the-long-running-migration" },
  git_status_brief: { value: { branch: "feature/units-of-work-for-the-long-running-migration", dirty: 12 } },
};

const project = (id, name) => ({ id, name, path: `/home/u/${name}`, type: "terminal", compute: "local" });
const agent = { id: "ag_1", projectId: "ws_a", name: "Fixer", brief: "", permission: "acceptEdits", orchestration: "auto", hue: 200 };
const pane = (slot) => ({ name: "bash", slotId: slot, shell: "/bin/bash", shellArgs: [], profileTag: "BASH" });
const threeColumns = {
  layout: {
    kind: "split",
    dir: "col",
    sizes: [1 / 3, 1 / 3, 1 / 3],
    children: [{ kind: "leaf" }, { kind: "leaf" }, { kind: "leaf" }],
  },
  terminals: [pane("slot_a"), pane("slot_b"), pane("slot_c")],
};

const SIZES = [
  [1440, 900],
  [900, 580],
];

/** The pairs of boxes, one from each list, that share more than half a pixel. */
function overlapsBetween(a, b) {
  return a.flatMap((x) => b.filter((y) => overlap(x, y)).map((y) => [x, y]));
}

describe("views at two window sizes", () => {
  const openInChromium = pagesInChromium();

  for (const [width, height] of SIZES) {
    describe(`${width}x${height}`, () => {
      async function open(state, threads = null) {
        const storage = { "halvex.desktop.state.v1": JSON.stringify(state) };
        if (threads) storage["halvex.desktop.threads.v1"] = JSON.stringify(threads);
        const opened = await openInChromium({ answers, storage });
        await opened.page.setViewportSize({ width, height });
        return opened;
      }

      it("keeps today's spend apart from the workflow's buttons, and the composer's tools apart", async () => {
        const { page, problems } = await open(
          { workspaces: [project("ws_a", "alpha")], activeWorkspaceId: "ws_a", settings: { reopenLastWorkspace: true, appMode: "agents" } },
          { agents: [agent], selectedAgentId: "ag_1", threads: [], prefs: { ws_a: { dailyBudgetUsd: 12.35 } } },
        );
        const label = page.locator(".workflows-budget-label");
        await label.waitFor();
        assert.equal(await label.textContent(), "Today $0.00 / $12.35");
        const buttons = await visibleBoxes(page, ".workflows-page button");
        assert.ok(buttons.length > 3);
        assert.deepEqual(overlapsBetween([await boxOf(label)], buttons), []);
        const tools = await visibleBoxes(page, ".composer-bar > *, .composer-tools > *");
        for (let i = 0; i < tools.length; i++)
          for (let j = i + 1; j < tools.length; j++)
            if (!(within(tools[i], tools[j]) || within(tools[j], tools[i])))
              assert.equal(overlap(tools[i], tools[j]), false, `${JSON.stringify(tools[i])} over ${JSON.stringify(tools[j])}`);
        await page.close();
        assert.deepEqual(problems, []);
      });

      it("shows the whole empty state of the Workflows page", async () => {
        const { page, problems } = await open(
          { workspaces: [project("ws_a", "alpha")], activeWorkspaceId: "ws_a", settings: { reopenLastWorkspace: true, appMode: "agents" } },
          { agents: [agent], selectedAgentId: null, threads: [] },
        );
        const icon = page.locator(".workflows-page .empty-state-icon");
        await icon.waitFor();
        const pageBox = await boxOf(page.locator(".workflows-page"));
        const iconBox = await boxOf(icon);
        assert.ok(iconBox.top >= pageBox.top + 8, `the icon starts at ${iconBox.top}, the page at ${pageBox.top}`);
        assert.ok(within(await boxOf(page.locator(".workflows-page .empty-state")), pageBox));
        await page.close();
        assert.deepEqual(problems, []);
      });

      it("never draws a title bar button over the mode switch with the rail hidden", async () => {
        const { page, problems } = await open({
          workspaces: ["alpha", "beta", "gamma", "delta"].map((n) => project(`ws_${n}`, `${n}-with-a-longer-name`)),
          activeWorkspaceId: "ws_alpha",
          sidebarCollapsed: true,
          settings: { reopenLastWorkspace: true, appMode: "code" },
          workspaceBoards: { ws_alpha: { layout: { kind: "leaf" }, terminals: [pane("slot_a")] } },
        });
        await page.getByRole("button", { name: /project dock/ }).waitFor();
        const segments = await visibleBoxes(page, ".mode-seg");
        assert.equal(segments.length, 3);
        const others = await visibleBoxes(page, ".titlebar-right > *, .titlebar-left > *, .window-btn");
        assert.deepEqual(overlapsBetween(segments, others), []);
        for (const b of others) assert.ok(b.left >= 0 && b.right <= width + 0.5, `${JSON.stringify(b)} leaves the window`);
        await page.close();
        assert.deepEqual(problems, []);
      });

      it("shortens pane head chips with an ellipsis at three columns, never cutting a word", async () => {
        const { page, problems } = await open({
          workspaces: [project("ws_a", "alpha")],
          activeWorkspaceId: "ws_a",
          settings: { reopenLastWorkspace: true },
          workspaceBoards: { ws_a: threeColumns },
        });
        await page.locator(".cell-head").nth(2).waitFor();
        await page.locator(".chip-text", { hasText: "feature/" }).first().waitFor({ state: "attached" });
        const texts = await page.locator(".cell-head .chip-text, .cell-head .cell-tag").evaluateAll((els) =>
          els
            .filter((el) => el.getBoundingClientRect().width > 0)
            .map((el) => {
              const s = getComputedStyle(el);
              return {
                text: el.textContent,
                cut: el.scrollWidth > el.clientWidth + 0.5,
                ellipsis: s.textOverflow === "ellipsis" && s.overflowX === "hidden" && !/flex|grid/.test(s.display),
              };
            }),
        );
        // Heads too narrow for any chip drop them all (the chips are there, not drawn).
        if (texts.length === 0) assert.ok((await page.locator(".cell-head .chip-text").count()) > 0);
        const cut = texts.filter((t) => t.cut);
        if (width === 1440) assert.ok(cut.length > 0, "nothing is shortened; the check would prove nothing");
        for (const t of cut) assert.equal(t.ellipsis, true, `"${t.text}" is cut without an ellipsis`);
        // A head's own parts stay inside it.
        const heads = await visibleBoxes(page, ".cell-head");
        const parts = await visibleBoxes(page, ".cell-head > *");
        for (const part of parts)
          assert.ok(
            heads.some((h) => within(part, h)),
            `${JSON.stringify(part)} leaves its head`,
          );
        await page.close();
        assert.deepEqual(problems, []);
      });

      it("keeps a quick start tile's name apart from its Not installed note", async () => {
        const { page, problems } = await open({
          workspaces: [project("ws_a", "alpha")],
          activeWorkspaceId: "ws_a",
          settings: { reopenLastWorkspace: true },
        });
        const tile = page.locator(".quick-tile", { hasText: "OpenCode" });
        await tile.locator(".quick-tile-missing").waitFor();
        const name = await boxOf(tile.locator(".quick-tile-name"));
        const note = await boxOf(tile.locator(".quick-tile-missing"));
        assert.equal(overlap(name, note), false);
        const fits = await tile
          .locator(".quick-tile-name")
          .evaluate((el) => el.scrollWidth <= el.clientWidth || getComputedStyle(el).textOverflow === "ellipsis");
        assert.equal(fits, true);
        assert.ok(within(note, await boxOf(tile)));
        assert.match(await tile.textContent(), /OpenCode\s+Not installed/);
        await page.close();
        assert.deepEqual(problems, []);
      });
    });
  }
});
