// Layout at the minimum and the default window size in a real layout engine: the board designer's
// primary action stays in reach, the saved-board card and the picker rows never draw one element
// over another.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { pagesInChromium, STARTED_WINDOW } from "./harness.mjs";

const missingOpenCode = [
  { id: "claude", found: true, path: "/usr/bin/claude", version: null },
  { id: "opencode", found: false, path: null, version: null },
];
const answers = {
  ...STARTED_WINDOW,
  cli_probe: { value: missingOpenCode },
  git_branch: { value: "feature/units-of-work-for-the-long-running-migration" },
};

const project = { id: "ws_a", name: "alpha", path: "/home/u/alpha", type: "terminal", compute: "local" };
const leaf = { kind: "leaf" };
const template = {
  id: "tpl_1",
  name: "A saved board with a name long enough to need shortening on any card",
  layout: { kind: "split", dir: "col", sizes: [0.5, 0.5], children: [leaf, leaf] },
  agent: { agentId: "none", mode: "shell" },
  folderPath: "/home/u/a-project-folder-with-a-rather-long-name",
  folderName: "a-project-folder-with-a-rather-long-name",
  createdAt: "2026-01-01T00:00:00.000Z",
};

/**
 * Where each element matched by the selectors inside `root` is drawn, text that runs out of its
 * box included.
 */
function boxesIn(root, selectors) {
  return root.evaluate((el, sels) => {
    const plain = (r) => ({ left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width });
    // The element's own box joined with each of its texts as drawn: cut by every ancestor of the
    // text, up to `root`, that clips its overflow.
    const painted = (e) => {
      const own = e.getBoundingClientRect();
      const r = { left: own.left, top: own.top, right: own.right, bottom: own.bottom };
      const walker = document.createTreeWalker(e, NodeFilter.SHOW_TEXT);
      for (let t = walker.nextNode(); t; t = walker.nextNode()) {
        const range = document.createRange();
        range.selectNodeContents(t);
        const text = range.getBoundingClientRect();
        let left = text.left;
        let right = text.right;
        for (let p = t.parentElement; p && p !== el.parentElement; p = p.parentElement) {
          if (getComputedStyle(p).overflowX === "visible") continue;
          const c = p.getBoundingClientRect();
          left = Math.max(left, c.left);
          right = Math.min(right, c.right);
        }
        if (right > left) {
          r.left = Math.min(r.left, left);
          r.right = Math.max(r.right, right);
        }
      }
      return { ...r, width: r.right - r.left };
    };
    const outer = plain(el.getBoundingClientRect());
    return { outer, parts: sels.map((s) => [...el.querySelectorAll(s)].filter((e) => e.getBoundingClientRect().width > 0).map(painted)) };
  }, selectors);
}

const overlap = (a, b) =>
  Math.min(a.right, b.right) - Math.max(a.left, b.left) > 0.5 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0.5;
const inside = (a, outer) => a.left >= outer.left - 0.5 && a.right <= outer.right + 0.5;

/** Whether the element's centre is on screen and not covered by anything else. */
function pressable(locator) {
  return locator.evaluate((el) => {
    const r = el.getBoundingClientRect();
    const x = r.left + r.width / 2;
    const y = r.top + r.height / 2;
    if (r.width === 0 || x < 0 || y < 0 || x > innerWidth || y > innerHeight) return false;
    return el.contains(document.elementFromPoint(x, y));
  });
}

const SIZES = [
  [900, 580],
  [1240, 820],
];

describe("layout at the minimum and the default window size", () => {
  const openInChromium = pagesInChromium();

  for (const [width, height] of SIZES) {
    describe(`${width}x${height}`, () => {
      async function open(state) {
        const opened = await openInChromium({
          answers,
          storage: { "halvex.desktop.state.v1": JSON.stringify(state) },
        });
        await opened.page.setViewportSize({ width, height });
        return opened;
      }

      it("keeps the designer's Open board button in reach while its canvas is taller than the view", async () => {
        const { page, problems } = await open({
          workspaces: [project],
          activeWorkspaceId: "ws_a",
          settings: { reopenLastWorkspace: true },
        });
        await page.getByRole("button", { name: "Design a multi-pane board…" }).click();
        const openBoard = page.getByRole("button", { name: "Open board" });
        await openBoard.waitFor();
        // The footer is at the end of a view that scrolls: at its top, the button must still show.
        const scrolls = await openBoard.evaluate((el) => {
          for (let p = el.parentElement; p; p = p.parentElement)
            if (p.scrollHeight > p.clientHeight + 1 && getComputedStyle(p).overflowY !== "visible") return true;
          return false;
        });
        if (width === 900) assert.equal(scrolls, true, "the designer fits without scrolling; the check would prove nothing");
        assert.equal(await pressable(openBoard), true);
        assert.equal(await pressable(page.getByText("Save as favorite")), true);
        await page.close();
        assert.deepEqual(problems, []);
      });

      it("shortens the saved-board card's branch and description instead of overlapping them", async () => {
        const { page, problems } = await open({
          workspaces: [project],
          activeWorkspaceId: "ws_a",
          settings: { reopenLastWorkspace: true },
          sidebarCollapsed: true,
          templates: [template],
        });
        await page.locator(".project-tab-connect").click();
        const card = page.locator(".favorite-card").first();
        await page.locator(".favorite-branch", { hasText: "feature/units" }).waitFor();
        const { outer, parts } = await boxesIn(card, [".favorite-branch", ".favorite-meta", ".favorite-name", ".favorite-actions"]);
        const [[branch], [meta], [name], [actions]] = parts;
        assert.ok(branch && meta && name && actions);
        assert.equal(overlap(branch, meta), false, `branch ${JSON.stringify(branch)} over ${JSON.stringify(meta)}`);
        assert.equal(overlap(name, actions), false);
        // One line each: a branch that wraps pushes the card out of shape.
        assert.ok(branch.bottom - branch.top <= meta.bottom - meta.top + 1, `the branch takes ${branch.bottom - branch.top}px`);
        for (const part of [branch, meta, name])
          assert.ok(inside(part, outer), `${JSON.stringify(part)} leaves the card ${JSON.stringify(outer)}`);
        const cut = await card
          .locator(".favorite-branch span")
          .evaluate((el) => [getComputedStyle(el).textOverflow, el.scrollWidth > el.clientWidth]);
        assert.deepEqual(cut, ["ellipsis", true]);
        await page.close();
        assert.deepEqual(problems, []);
      });

      it("keeps a picker row's name apart from its Not installed mark", async () => {
        const { page, problems } = await open({
          workspaces: [project],
          activeWorkspaceId: "ws_a",
          settings: { reopenLastWorkspace: true },
        });
        await page.getByRole("button", { name: "Design a multi-pane board…" }).click();
        await page.locator(".canvas-cell-label").first().click();
        const row = page.locator(".engine-row", { hasText: "OpenCode" });
        await row.locator(".engine-row-tag", { hasText: "Not installed" }).waitFor();
        const { outer, parts } = await boxesIn(row, [".engine-row-name", ".engine-row-tag"]);
        const [[name], [tag]] = parts;
        assert.equal(overlap(name, tag), false);
        assert.ok(
          tag.left - name.left >= (await row.locator(".engine-row-name").evaluate((el) => el.scrollWidth)) + 4,
          "no gap after the name",
        );
        assert.ok(inside(tag, outer));
        // Read aloud or copied, the two stay two words.
        assert.match(await row.textContent(), /OpenCode\s+Not installed/);
        await page.close();
        assert.deepEqual(problems, []);
      });
    });
  }
});
