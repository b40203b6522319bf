// Large text in a text field: a 2 MB paste into a prompt's body and the keys typed after it leave
// the field's own text node alone (a controlled text area rewrites its whole default text on every
// key, which is what made typing crawl), the counter follows, and the title stops at its limit
// saying so.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { pagesInChromium, STARTED_WINDOW } from "./harness.mjs";

const project = { id: "ws_a", name: "alpha", path: "/home/u/alpha", type: "terminal", compute: "local" };
const answers = {
  ...STARTED_WINDOW,
  cli_probe: { value: [] },
};
const prompts = Array.from({ length: 200 }, (_, i) => ({
  id: `p_${i}`,
  title: `Saved prompt ${i}`,
  body: `Body ${i}`,
  projectId: null,
  createdAt: new Date(Date.UTC(2026, 0, 1, 0, i)).toISOString(),
}));

describe("large text in the prompt library", () => {
  const openInChromium = pagesInChromium();

  async function openLibrary() {
    const opened = await openInChromium({
      answers,
      storage: {
        "halvex.desktop.state.v1": JSON.stringify({ workspaces: [project], activeWorkspaceId: "ws_a", settings: {} }),
        "halvex.desktop.threads.v1": JSON.stringify({ prompts }),
      },
    });
    const { page } = opened;
    await page.locator(".app-shell").waitFor();
    await page.keyboard.press("Control+k");
    await page.getByRole("dialog", { name: "Command palette" }).waitFor();
    await page.keyboard.type("Open Prompt library");
    await page.keyboard.press("Enter");
    await page.getByRole("dialog", { name: "Prompt library" }).waitFor();
    return opened;
  }

  it("takes a 2 MB paste and the keys after it without rewriting the field's text", async () => {
    const { page, problems } = await openLibrary();
    const body = page.getByPlaceholder("What should the agent do?");
    await body.click();
    await body.press("Control+End");
    // Any change to the text area's children means its default text was written again.
    await page.evaluate(() => {
      const area = document.querySelector(".pl-textarea");
      window.__fieldWrites = 0;
      new MutationObserver((records) => (window.__fieldWrites += records.length)).observe(area, {
        childList: true,
        characterData: true,
        subtree: true,
      });
    });
    const pasted = "x".repeat(2 * 1024 * 1024);
    const started = Date.now();
    await page.keyboard.insertText(pasted);
    const pastedAt = Date.now();
    for (const key of "abcdefghij") await page.keyboard.press(key);
    const typedAt = Date.now();
    // The figure goes to the bench notes; it is reported, never judged here.
    console.log(`# 2 MB paste: ${pastedAt - started} ms; 10 keys after it: ${typedAt - pastedAt} ms`);
    const expected = "Body 199".length + pasted.length + 10;
    await page.getByText(`${expected.toLocaleString("en-US")} / 12,000`).waitFor();
    await page.getByRole("alert").filter({ hasText: "Over the 12,000-character limit" }).waitFor();
    assert.equal(await page.evaluate(() => window.__fieldWrites), 0);
    assert.equal(await body.evaluate((el) => el.value.length), expected);
    await page.close();
    assert.deepEqual(problems, []);
  });
});
