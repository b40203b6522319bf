// The projects rail and the board designer in a real layout engine: rows found by hit-testing
// under the pointer, and seams dragged over measured boxes.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { pagesInChromium, STARTED_WINDOW } from "./harness.mjs";

const answers = {
  ...STARTED_WINDOW,
  cli_probe: { value: [] },
};

const project = (id, name) => ({ id, name, path: `/home/u/${name}`, type: "terminal", compute: "local" });

describe("projects in Chromium", () => {
  const openInChromium = pagesInChromium();

  async function open(state) {
    const opened = await openInChromium({
      answers,
      storage: { "halvex.desktop.state.v1": JSON.stringify(state) },
    });
    await opened.page.waitForSelector("[data-project-row]");
    return opened;
  }

  const order = (page) => page.evaluate(() => JSON.parse(localStorage.getItem("halvex.desktop.state.v1")).workspaces.map((w) => w.name));
  const active = (page) => page.evaluate(() => document.querySelector(".project-row.active .project-name")?.textContent ?? null);

  it("reorders projects by dragging a row onto another, and a small move stays a click", async () => {
    const { page, problems } = await open({
      workspaces: [project("ws_a", "alpha"), project("ws_b", "beta"), project("ws_c", "gamma")],
      activeWorkspaceId: "ws_c",
      settings: { reopenLastWorkspace: true },
    });
    const box = async (name) => page.locator(".project-row", { hasText: name }).boundingBox();

    const alpha = await box("alpha");
    await page.mouse.move(alpha.x + 40, alpha.y + alpha.height / 2);
    await page.mouse.down();
    await page.mouse.move(alpha.x + 40, alpha.y + alpha.height / 2 + 4);
    await page.mouse.up();
    assert.equal(await active(page), "alpha");

    const gamma = await box("gamma");
    await page.mouse.move(alpha.x + 40, alpha.y + alpha.height / 2);
    await page.mouse.down();
    await page.mouse.move(gamma.x + 40, gamma.y + gamma.height / 2, { steps: 6 });
    assert.equal(await page.locator(".project-row.drop-target .project-name").textContent(), "gamma");
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains("is-dragging-project")), true);
    await page.mouse.up();
    assert.deepEqual(await order(page), ["beta", "gamma", "alpha"]);
    // The release over "gamma" did not also select it.
    assert.equal(await active(page), "alpha");
    assert.deepEqual(problems, []);
  });

  it("reaches a row's menu button with Tab and opens the menu with Enter", async () => {
    const { page, problems } = await open({
      workspaces: [project("ws_a", "alpha"), project("ws_b", "beta")],
      activeWorkspaceId: "ws_a",
      settings: { reopenLastWorkspace: true },
    });
    await page.locator(".project-row", { hasText: "beta" }).focus();
    await page.keyboard.press("Tab");
    const focused = await page.evaluate(() => document.activeElement?.getAttribute("aria-label"));
    assert.equal(focused, "beta — project menu");
    assert.ok(await page.locator(".project-row", { hasText: "beta" }).getByRole("button", { name: "beta — project menu" }).isVisible());
    await page.keyboard.press("Enter");
    await page.getByRole("menu").waitFor();
    assert.deepEqual(problems, []);
  });

  it("drags a designer seam over the measured board", async () => {
    const { page, problems } = await open({
      workspaces: [project("ws_a", "alpha")],
      activeWorkspaceId: "ws_a",
      settings: { reopenLastWorkspace: true },
    });
    await page.getByRole("button", { name: "Design a multi-pane board…" }).click();
    await page.locator(".preset-tile", { hasText: "Split" }).click();
    const board = await page.locator(".board-canvas").boundingBox();
    const seam = await page.locator('[data-seam="root-c0"]').boundingBox();
    const y = seam.y + seam.height / 2;
    await page.mouse.move(seam.x + seam.width / 2, y);
    await page.mouse.down();
    await page.mouse.move(seam.x + seam.width / 2 + board.width * 0.1, y, { steps: 4 });
    await page.mouse.up();
    const widths = await page.locator(".canvas-cell").evaluateAll((cells) => cells.map((c) => c.getBoundingClientRect().width));
    const share = widths[0] / (widths[0] + widths[1]);
    assert.ok(Math.abs(share - 0.6) < 0.005, `left pane share ${share}`);
    assert.equal(await page.locator(".preset-tile.on .preset-name").textContent(), "Custom");
    assert.deepEqual(problems, []);
  });
});
