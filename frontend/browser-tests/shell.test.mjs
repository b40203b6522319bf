import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { pagesInChromium, STARTED_WINDOW } from "./harness.mjs";

const answers = {
  ...STARTED_WINDOW,
  "plugin:window|start_dragging": { value: null },
  "plugin:window|internal_toggle_maximize": { value: null },
  "plugin:window|start_resize_dragging": { value: null },
  "plugin:window|destroy": { value: null },
  "plugin:secrets|get": { value: null },
};

const project = { id: "ws_1", name: "demo", path: "/tmp/demo", type: "terminal", compute: "local" };

describe("main window shell in Chromium", () => {
  const openInChromium = pagesInChromium();

  async function open(state) {
    const storage = state ? { "halvex.desktop.state.v1": JSON.stringify(state) } : null;
    const opened = await openInChromium({ answers, storage });
    await opened.page.waitForSelector(".titlebar");
    return opened;
  }

  const commands = async (calls, name) => (await calls()).filter((c) => c.cmd === name);

  it("draws with the stored theme's tokens and moves the window from the title bar only", async () => {
    const { page, problems, calls } = await open({ workspaces: [project], activeWorkspaceId: "ws_1", settings: { theme: "ember" } });
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), "rgb(29, 32, 33)");
    assert.equal(await page.getAttribute("html", "data-theme-id"), "ember");
    const bar = await page.locator(".titlebar-center").boundingBox();
    await page.mouse.click(bar.x + 2, bar.y + bar.height / 2);
    await page.mouse.dblclick(bar.x + 2, bar.y + bar.height / 2);
    await page.click("button[aria-label='Settings']");
    const moves = (await calls()).filter((c) => c.cmd.startsWith("plugin:window|start_dragging") || c.cmd.endsWith("toggle_maximize"));
    assert.deepEqual(
      moves.map((c) => c.cmd),
      ["plugin:window|start_dragging", "plugin:window|start_dragging", "plugin:window|internal_toggle_maximize"],
    );
    // A picture to look at only when asked for: a test run leaves nothing behind.
    if (process.env.HALVEX_SHOTS) await page.screenshot({ path: `${process.env.HALVEX_SHOTS}/halvex-shell.png` });
    assert.deepEqual(problems, []);
  });

  it("starts a native resize from the window's edges and corners", async () => {
    const { page, calls } = await open();
    const { width, height } = page.viewportSize();
    const points = [
      [width / 2, 1, "North"],
      [width - 2, height / 2, "East"],
      [1, 1, "NorthWest"],
      [width - 3, height - 3, "SouthEast"],
    ];
    for (const [x, y] of points) {
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.up();
    }
    assert.deepEqual(
      (await commands(calls, "plugin:window|start_resize_dragging")).map((c) => c.args.direction),
      points.map((p) => p[2]),
    );
  });

  it("resizes the projects rail within its limits and keeps the width", async () => {
    const { page } = await open({ workspaces: [project], activeWorkspaceId: "ws_1" });
    const grip = await page.locator(".rail-resizer").boundingBox();
    const railWidth = () => page.locator(".shell-rail").evaluate((el) => Math.round(el.getBoundingClientRect().width));
    await page.mouse.move(grip.x + 5, grip.y + 100);
    await page.mouse.down();
    await page.mouse.move(grip.x + 900, grip.y + 100, { steps: 4 });
    assert.equal(await railWidth(), 460);
    await page.mouse.move(grip.x - 500, grip.y + 100, { steps: 4 });
    assert.equal(await railWidth(), 200);
    await page.mouse.move(grip.x + 105, grip.y + 100, { steps: 2 });
    await page.mouse.up();
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("halvex.desktop.state.v1")).settings.sidebarWidth);
    assert.equal(stored, 300);
    await page.reload();
    await page.waitForSelector(".shell-rail");
    await page.waitForFunction(() => Math.round(document.querySelector(".shell-rail").getBoundingClientRect().width) === 300);
  });

  it("opens the cheat sheet with Ctrl+H and keeps 48 px of it on screen when dragged away", async () => {
    const { page } = await open();
    await page.keyboard.press("Control+KeyH");
    const header = await page.locator(".cheat-sheet-header").boundingBox();
    await page.mouse.move(header.x + 60, header.y + 10);
    await page.mouse.down();
    await page.mouse.move(-2000, 5000, { steps: 3 });
    await page.mouse.up();
    const box = await page.locator(".cheat-sheet").boundingBox();
    assert.equal(Math.round(box.x + box.width), 48);
    assert.equal(Math.round(box.y), page.viewportSize().height - 40);
    await page.keyboard.press("Escape");
    assert.equal(await page.locator(".cheat-sheet").count(), 0);
  });

  it("closes at once on a close request when no terminal is busy", async () => {
    const { page, calls } = await open();
    await page.waitForFunction(() => window.__halvexListenerCount("window://close-requested") === 1);
    await page.evaluate(() => window.__halvexEmit("window://close-requested", {}));
    await page.waitForFunction(() => window.__halvexCalls.some((c) => c.cmd === "plugin:window|destroy"));
    assert.equal((await commands(calls, "plugin:window|destroy")).length, 1);
  });
});
