import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { pagesInChromium } from "./harness.mjs";

describe("built front end in Chromium", () => {
  const openInChromium = pagesInChromium();

  it("loads its modules under the page policy and renders the main window", async () => {
    const { page, problems } = await openInChromium();
    await page.waitForSelector("#root > .app-shell");
    const policy = await page.getAttribute('meta[http-equiv="Content-Security-Policy"]', "content");
    assert.match(policy, /script-src 'self'/);
    assert.deepEqual(problems, []);
  });

  it("hands a press on a drag region to the window layer", async () => {
    const { page, calls } = await openInChromium();
    await page.waitForSelector("#root > .app-shell");
    await page.evaluate(() => {
      const bar = document.createElement("div");
      bar.setAttribute("data-drag-region", "");
      bar.id = "probe-bar";
      bar.style.cssText = "position:fixed;top:0;left:0;width:300px;height:40px;z-index:999";
      bar.innerHTML = '<button id="probe-btn" style="margin-left:200px">x</button>';
      document.body.appendChild(bar);
    });
    await page.mouse.click(50, 20);
    await page.click("#probe-btn");
    assert.deepEqual(
      (await calls()).map((c) => c.cmd).filter((cmd) => /start_dragging|toggle_maximize/.test(cmd)),
      ["plugin:window|start_dragging"],
    );
  });
});
