// The Inbox in the real window: a failed thread and two notices from the saved stores, the
// keyboard cursor marking a notice read, a row's own mark-read button, and Clear notices.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { restoreState } from "../lib/app-state.mjs";
import { launch } from "../lib/driver.mjs";
import { clickText } from "../lib/ui.mjs";

const THREADS_KEY = "halvex.desktop.threads.v1";
const NOTIFICATIONS_KEY = "halvex.notifications";

async function press(s, key) {
  await s.command("POST", "/actions", {
    actions: [
      {
        type: "key",
        id: "keyboard",
        actions: [
          { type: "keyDown", value: key },
          { type: "keyUp", value: key },
        ],
      },
    ],
  });
  await s.command("DELETE", "/actions");
}

/** The Inbox as the user sees it: the "new" figure, the groups, the rows and which are read. */
function inbox(s) {
  return s.run(() => {
    const view = document.querySelector(".inbox-view");
    if (!view) return null;
    return {
      fresh: view.querySelector(".inbox-new")?.textContent ?? "",
      groups: [...view.querySelectorAll("section")].map((g) =>
        g.getAttribute("aria-label"),
      ),
      rows: [...view.querySelectorAll(".inbox-row")].map(
        (r) => r.querySelector("strong")?.textContent,
      ),
      read: [...view.querySelectorAll(".inbox-row.read")].map(
        (r) => r.querySelector("strong")?.textContent,
      ),
      cursor:
        view.querySelector(".inbox-row.cursor strong")?.textContent ?? null,
      empty: view.textContent.includes("You're all caught up."),
    };
  });
}

describe("inbox", () => {
  let s;
  before(async () => {
    s = await launch();
    const at = (minutesAgo) =>
      new Date(Date.now() - minutesAgo * 60_000).toISOString();
    const note = (id, title, minutesAgo, tone = "info") => ({
      id,
      icon: "bell",
      tone,
      title,
      body: `${title} body`,
      createdAt: at(minutesAgo),
      unread: true,
    });
    await restoreState(
      s,
      {
        workspaces: [{ id: "p1", name: "web", path: s.home }],
        activeWorkspaceId: "p1",
        settings: { reopenLastWorkspace: true },
      },
      {
        [THREADS_KEY]: {
          threads: [
            {
              id: "t1",
              projectId: "p1",
              title: "Fix the build",
              items: [],
              usage: {},
              status: "failed",
              unread: true,
              lastError: "Exit 2",
              updatedAt: at(1),
            },
          ],
        },
        [NOTIFICATIONS_KEY]: [
          note("n1", "Update ready", 2),
          note("n2", "Sync failed", 3, "danger"),
        ],
      },
    );
  });
  after(async () => s?.close());

  it("lists what waits, marks rows read by key and by button, and clears the notices", async () => {
    await clickText(s, "button", "Inbox — 3 new");
    let seen = await s
      .waitFor(() =>
        document.querySelector(".inbox-view .inbox-row") ? true : null,
      )
      .then(() => inbox(s));
    assert.deepEqual(seen.groups, ["Failed", "Notices"]);
    assert.equal(seen.fresh, "3 new");
    assert.deepEqual(seen.rows, [
      "Fix the build",
      "Update ready",
      "Sync failed",
    ]);

    // j twice puts the cursor on the first notice; e marks it read and moves on to the next row.
    await press(s, "j");
    await press(s, "j");
    await s.waitFor(() =>
      document.querySelector(".inbox-row.cursor strong")?.textContent ===
      "Update ready"
        ? true
        : null,
    );
    await press(s, "e");
    await s.waitFor(() =>
      document.querySelector(".inbox-new")?.textContent === "2 new"
        ? true
        : null,
    );
    seen = await inbox(s);
    assert.deepEqual(seen.read, ["Update ready"]);
    assert.equal(seen.cursor, "Sync failed");

    await clickText(s, "button", "Mark “Fix the build” read");
    await s.waitFor(() =>
      document.querySelector('.inbox-view section[aria-label="Failed"]')
        ? null
        : true,
    );
    assert.equal((await inbox(s)).fresh, "1 new");

    await clickText(s, "button", "Clear notices");
    await s.waitFor(() =>
      document
        .querySelector(".inbox-view")
        ?.textContent.includes("You're all caught up.")
        ? true
        : null,
    );
    seen = await inbox(s);
    assert.deepEqual(seen.rows, []);
    // The title bar's figure follows.
    await s.waitFor(() =>
      document.querySelector('button[aria-label="Inbox"]') ? true : null,
    );
  });
});
