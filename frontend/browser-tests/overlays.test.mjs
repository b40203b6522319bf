// Floating overlays stay inside the window and out of the way: the cheat sheet after the window
// shrinks, and the voice bar's orb beside, never over, the field the user is typing into.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { pagesInChromium, STARTED_WINDOW } from "./harness.mjs";
import { boxOf, overlap, within } from "./geometry.mjs";

const project = { id: "ws_a", name: "alpha", path: "/home/u/alpha", type: "terminal", compute: "local" };
const agent = { id: "ag_1", projectId: "ws_a", name: "Fixer", brief: "", permission: "acceptEdits", orchestration: "auto", hue: 200 };
const answers = {
  ...STARTED_WINDOW,
  cli_probe: { value: [] },
  thread_active: { value: [] },
  agent_set_config: { value: null },
  agent_prepare: { value: "ready" },
  agent_set_director_route: { value: null },
  agent_set_hotkey: { value: null },
  agent_shutdown: { value: null },
};

const SIZES = [
  [1440, 900],
  [900, 580],
];
const windowBox = (width, height, margin = 0) => ({ left: margin, top: margin, right: width - margin, bottom: height - margin });

describe("floating overlays", () => {
  const openInChromium = pagesInChromium();

  for (const [width, height] of SIZES) {
    it(`keeps the whole cheat sheet in a window shrunk to ${width}x${height}`, async () => {
      const { page, problems } = await openInChromium({
        answers,
        storage: { "halvex.desktop.state.v1": JSON.stringify({ workspaces: [project], activeWorkspaceId: "ws_a", settings: {} }) },
      });
      await page.setViewportSize({ width: 1920, height: 1080 });
      await page.locator(".app-shell").waitFor();
      await page.keyboard.press("Control+h");
      const sheet = page.getByRole("dialog", { name: "Keyboard shortcuts" });
      await sheet.waitFor();
      await page.setViewportSize({ width, height });
      await page.waitForFunction(
        ([w, h]) => {
          const r = document.querySelector(".cheat-sheet").getBoundingClientRect();
          return r.right <= w && r.bottom <= h;
        },
        [width, height],
      );
      assert.ok(within(await boxOf(sheet), windowBox(width, height, 8)), JSON.stringify(await boxOf(sheet)));
      await page.close();
      assert.deepEqual(problems, []);
    });

    for (const collapsed of [true, false])
      it(`moves the ${collapsed ? "collapsed orb" : "voice bar"} off a focused field at ${width}x${height}`, async () => {
        const { page, problems } = await openInChromium({
          answers,
          storage: {
            "halvex.desktop.state.v1": JSON.stringify({
              workspaces: [project],
              activeWorkspaceId: "ws_a",
              settings: { reopenLastWorkspace: true, appMode: "agents", agentEnabled: true },
            }),
            "halvex.desktop.threads.v1": JSON.stringify({ agents: [agent], selectedAgentId: "ag_1", threads: [] }),
          },
        });
        await page.setViewportSize({ width, height });
        const field = page.locator(".thread-composer textarea");
        await field.waitFor();
        // The bar placed over the composer (as a drag leaves it), folded or not, for this session.
        const target = await boxOf(field);
        await page.evaluate(
          ([x, y, folded]) => {
            sessionStorage.setItem("halvex.agentBar.pos", JSON.stringify({ x, y }));
            sessionStorage.setItem("halvex.agentBar.collapsed", folded ? "1" : "0");
          },
          [Math.round(target.left + 20), Math.round(target.top), collapsed],
        );
        await page.reload();
        const bar = page.getByRole("region", { name: "Halvex Agent" });
        await bar.waitFor();
        assert.equal((await page.locator(".agent-bar.is-collapsed").count()) > 0, collapsed);
        // Where the bar stands before: over the composer, or the check proves nothing.
        assert.equal(overlap(await boxOf(bar), await boxOf(field)), true, "the bar is not over the composer to begin with");
        await field.focus();
        await page.waitForFunction(() => {
          const a = document.querySelector(".agent-bar").getBoundingClientRect();
          const b = document.querySelector(".thread-composer textarea").getBoundingClientRect();
          return a.bottom <= b.top || a.top >= b.bottom || a.right <= b.left || a.left >= b.right;
        });
        assert.equal(overlap(await boxOf(bar), await boxOf(field)), false);
        assert.ok(within(await boxOf(bar), windowBox(width, height, 7.5)));
        await page.keyboard.type("hello");
        assert.equal(await field.inputValue(), "hello");
        // Leaving the field puts the bar back where it was.
        await page.locator(".workflows-page").click({ position: { x: 5, y: 5 } });
        await page.waitForFunction(() => {
          const a = document.querySelector(".agent-bar").getBoundingClientRect();
          const b = document.querySelector(".thread-composer textarea").getBoundingClientRect();
          return !(a.bottom <= b.top || a.top >= b.bottom || a.right <= b.left || a.left >= b.right);
        });
        await page.close();
        assert.deepEqual(problems, []);
      });
  }
});
