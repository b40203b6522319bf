// The Factory goal form and the workflow editor at a common and at the smallest window size: the
// kit's own controls only (no native radio or check box among them), and the goal form's grid
// lines its controls up row by row, whatever note sits under one of them.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { pagesInChromium, STARTED_WINDOW } from "./harness.mjs";

const project = { id: "ws_a", name: "alpha", path: "/home/u/alpha", type: "terminal", compute: "local" };
const answers = {
  ...STARTED_WINDOW,
  cli_probe: { value: [] },
  thread_active: { value: [] },
};
const SIZES = [
  [1440, 900],
  [900, 580],
];
const NATIVE_CHOICES = 'input[type="checkbox"], input[type="radio"]';

describe("forms of Workflows and Factory", () => {
  const openInChromium = pagesInChromium();

  async function open(appMode, width, height) {
    const opened = await openInChromium({
      answers,
      storage: {
        "halvex.desktop.state.v1": JSON.stringify({
          workspaces: [project],
          activeWorkspaceId: "ws_a",
          settings: { reopenLastWorkspace: true, appMode },
        }),
      },
    });
    await opened.page.setViewportSize({ width, height });
    return opened;
  }

  for (const [width, height] of SIZES) {
    it(`lines up the goal form's controls at ${width}x${height}`, async () => {
      const { page, problems } = await open("factory", width, height);
      await page.locator(".factory-head").getByRole("button", { name: "New goal" }).click();
      const form = page.getByRole("form", { name: "Edit goal" });
      await form.waitFor();
      assert.equal(await form.locator(NATIVE_CHOICES).count(), 0);
      // The text beside the switch toggles it, as a check box's label does.
      const fresh = form.getByRole("switch", { name: "Fresh context each pass" });
      assert.equal(await fresh.getAttribute("aria-checked"), "false");
      await form.locator(".editor-switch > span").click();
      assert.equal(await fresh.getAttribute("aria-checked"), "true");
      // A note under the pass limit makes its cell taller than the others of its row.
      await form.getByRole("spinbutton").fill("999");
      await form.getByText("At most 50 passes — 50 are used.").waitFor();
      const controls = await form.locator(".goal-editor-grid .editor-field").evaluateAll((cells) =>
        cells.map((cell) => {
          const r = cell.querySelector("input, select").getBoundingClientRect();
          return { cell: cell.getBoundingClientRect().top, top: r.top, height: r.height, bottom: r.bottom };
        }),
      );
      assert.equal(controls.length, 5);
      const rows = new Map();
      for (const c of controls) rows.set(Math.round(c.cell), [...(rows.get(Math.round(c.cell)) ?? []), c]);
      assert.ok(rows.size >= 2, "the grid has a single row; the check would prove nothing");
      for (const row of rows.values())
        for (const c of row) {
          assert.ok(Math.abs(c.top - row[0].top) <= 0.5, `controls of one row start at ${row.map((x) => x.top)}`);
          assert.ok(Math.abs(c.height - row[0].height) <= 0.5, `controls of one row are ${row.map((x) => x.height)} high`);
        }
      await page.close();
      assert.deepEqual(problems, []);
    });

    it(`offers the workflow's route and permission as the kit's radio cards at ${width}x${height}`, async () => {
      const { page, problems } = await open("agents", width, height);
      await page.getByRole("button", { name: "New workflow" }).first().click();
      const dialog = page.getByRole("dialog", { name: "New workflow" });
      await dialog.waitFor();
      assert.equal(await dialog.locator(NATIVE_CHOICES).count(), 0);
      for (const group of ["Route", "Permission"]) {
        const choices = dialog.getByRole("radiogroup", { name: group }).getByRole("radio");
        assert.ok((await choices.count()) >= 3, `${group} has too few choices`);
        assert.equal(await dialog.getByRole("radiogroup", { name: group }).getByRole("radio", { checked: true }).count(), 1);
      }
      await dialog.getByRole("radio", { name: /^Normal/ }).click();
      assert.equal(await dialog.getByRole("radio", { name: /^Normal/ }).getAttribute("aria-checked"), "true");
      await page.close();
      assert.deepEqual(problems, []);
    });
  }
});
