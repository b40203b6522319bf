// Dialogs from the keyboard and to the eye, at the smallest and a large window size and in both
// base themes: the focus stays inside an open dialog whatever the user presses, and selected
// options and small labels are readable.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { pagesInChromium, STARTED_WINDOW } from "./harness.mjs";
import { contrastOf } from "./geometry.mjs";

const project = {
  id: "ws_a",
  name: "alpha",
  path: "/tmp/some/rather/deeply/nested/place/for/projects/orbit-notes/",
  type: "terminal",
  compute: "local",
};
const usageRows = Array.from({ length: 40 }, (_, i) => ({
  day: new Date(Date.now() - i * 86_400_000).toISOString().slice(0, 10),
  inputTokens: 1000 + i * 50,
  outputTokens: 400 + i * 10,
  cacheCreationTokens: 0,
  cacheReadTokens: 0,
  costUsd: 0.1,
}));
const answers = {
  ...STARTED_WINDOW,
  cli_probe: { value: [] },
  path_exists: { value: true },
  git_branch: { value: "main" },
  project_read_file: { value: { text: "", size: 0, truncated: false, binary: false, lossy: false, exists: false } },
  halvexos_url: { value: "http://127.0.0.1:5280" },
  halvexos_token: { value: "" },
  "plugin:http|fetch": {
    value: { status: 200, statusText: "OK", headers: [["content-type", "application/json"]], body: JSON.stringify(usageRows) },
  },
};

const SIZES = [
  [1440, 900],
  [900, 580],
];

/** Whether the focused element is inside the open dialog (and not the page's body). */
const focusInDialog = (page) =>
  page.evaluate(() => {
    const dialog = document.querySelector('[role="dialog"][aria-modal="true"]');
    return !!dialog && dialog.contains(document.activeElement);
  });

describe("dialogs from the keyboard and to the eye", () => {
  const openInChromium = pagesInChromium();

  for (const theme of ["dark", "light"])
    for (const [width, height] of SIZES) {
      describe(`${width}x${height} (${theme})`, () => {
        // Home shows first when the last project is not reopened.
        async function open({ home = false } = {}) {
          const opened = await openInChromium({
            answers,
            storage: {
              "halvex.desktop.state.v1": JSON.stringify({
                workspaces: [project],
                activeWorkspaceId: "ws_a",
                settings: { reopenLastWorkspace: !home, theme },
              }),
            },
          });
          await opened.page.setViewportSize({ width, height });
          return opened;
        }

        async function openProjectSettings(page) {
          await page.locator(".project-row", { hasText: "alpha" }).click({ button: "right" });
          await page.getByRole("menuitem", { name: "Project settings" }).click();
          await page.getByRole("dialog", { name: /Project settings/ }).waitFor();
        }

        it("keeps the focus in project settings after Enter in the Name field and any number of Tabs", async () => {
          const { page, problems } = await open();
          await openProjectSettings(page);
          const name = page.getByRole("dialog").getByRole("textbox", { name: "Name" });
          await name.click();
          await page.keyboard.press("Enter");
          await page.keyboard.press("Tab");
          assert.equal(await focusInDialog(page), true, "Tab after Enter left the dialog");
          // Going on from the Name field, not back to the start of the dialog.
          assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")), "Project folder");
          for (let i = 0; i < 40; i++) {
            await page.keyboard.press(i % 3 === 2 ? "Shift+Tab" : "Tab");
            assert.equal(await focusInDialog(page), true, `the focus left the dialog after ${i + 1} more presses`);
          }
          // Enter in a field and Shift+Tab: still inside.
          await name.click();
          await page.keyboard.press("Enter");
          await page.keyboard.press("Shift+Tab");
          assert.equal(await focusInDialog(page), true);
          await page.close();
          assert.deepEqual(problems, []);
        });

        it("shows a long project path's end as it is, trailing slash last", async () => {
          const { page, problems } = await open();
          await openProjectSettings(page);
          const drawn = await page.locator(".ps-path").evaluate((box) => {
            // The characters in the order they are drawn, left to right, of those inside the box.
            const text = box.firstElementChild.firstChild;
            const edge = box.getBoundingClientRect();
            const chars = [];
            for (let i = 0; i < text.length; i++) {
              const range = document.createRange();
              range.setStart(text, i);
              range.setEnd(text, i + 1);
              const r = range.getBoundingClientRect();
              if (r.width > 0 && r.left >= edge.left - 0.5 && r.right <= edge.right + 0.5) chars.push([r.left, text.data[i]]);
            }
            return chars
              .sort((a, b) => a[0] - b[0])
              .map((c) => c[1])
              .join("");
          });
          assert.match(drawn, /\/orbit-notes\/$/);
          assert.ok(project.path.endsWith(drawn), `drawn as "${drawn}"`);
          await page.close();
          assert.deepEqual(problems, []);
        });

        it("keeps the focus in the command palette after a press on its list", async () => {
          const { page, problems } = await open();
          await page.locator("[data-project-row]").waitFor();
          await page.keyboard.press("Control+k");
          const palette = page.getByRole("dialog", { name: "Command palette" });
          await palette.waitFor();
          await palette.getByRole("listbox").click({ position: { x: 4, y: 4 } });
          await page.keyboard.press("Tab");
          assert.equal(await focusInDialog(page), true);
          await page.close();
          assert.deepEqual(problems, []);
        });

        it("draws the selected MCP transport readable and distinct", async () => {
          const { page, problems } = await open();
          await openProjectSettings(page);
          await page.getByRole("dialog").getByRole("tab", { name: "MCP servers" }).click();
          await page.getByRole("button", { name: "Add server" }).click();
          const transport = page.getByRole("dialog").getByRole("radiogroup", { name: "Transport" });
          const selected = transport.getByRole("radio", { checked: true });
          await selected.waitFor();
          const text = await contrastOf(selected);
          assert.ok(text >= 4.5, `the selected option's text has ${text.toFixed(2)}:1`);
          const outline = await contrastOf(selected, { ring: true });
          assert.ok(outline >= 3, `the selected option's outline has ${outline.toFixed(2)}:1`);
          const other = transport.getByRole("radio", { checked: false }).first();
          const unselected = await contrastOf(other);
          assert.ok(unselected >= 4.5, `an option's text has ${unselected.toFixed(2)}:1`);
          await page.close();
          assert.deepEqual(problems, []);
        });

        it("draws the usage chart's labels readable", async () => {
          const { page, problems } = await open({ home: true });
          const labels = page.locator(".usage-labels span");
          await labels.first().waitFor();
          for (const label of await labels.all()) {
            const ratio = await contrastOf(label);
            assert.ok(ratio >= 4.5, `"${await label.textContent()}" has ${ratio.toFixed(2)}:1`);
          }
          await page.close();
          assert.deepEqual(problems, []);
        });
      });
    }
});
