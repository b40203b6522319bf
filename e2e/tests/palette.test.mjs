// The command palette in the real application: the keyboard map opens it, and a project is found
// by typing its name and opened with Enter.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { launch } from "../lib/driver.mjs";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
const CONTROL = "\uE009";
const ENTER = "\uE007";

async function pressKeys(s, ...steps) {
  await s.command("POST", "/actions", {
    actions: [{ type: "key", id: "keyboard", actions: steps }],
  });
  await s.command("DELETE", "/actions");
}

describe("command palette", () => {
  let s;
  before(async () => {
    s = await launch();
    await s.run((home) => {
      localStorage.setItem(
        "halvex.desktop.state.v1",
        JSON.stringify({
          workspaces: [
            {
              id: "ws_alpha",
              name: "alpha-site",
              path: home,
              lastOpenedAt: "2026-01-02T00:00:00.000Z",
            },
            {
              id: "ws_beta",
              name: "beta-tools",
              path: "/tmp",
              lastOpenedAt: "2026-01-01T00:00:00.000Z",
            },
          ],
          activeWorkspaceId: "ws_alpha",
        }),
      );
      location.reload();
    }, s.home);
    await s.waitFor(() =>
      document.querySelector(".app-shell")?.textContent.includes("beta-tools")
        ? true
        : null,
    );
  });
  after(async () => s?.close());

  it("opens with Ctrl+K and opens the project typed into it", async () => {
    await pressKeys(
      s,
      { type: "keyDown", value: CONTROL },
      { type: "keyDown", value: "k" },
      { type: "keyUp", value: "k" },
      { type: "keyUp", value: CONTROL },
    );
    await s.waitFor(() =>
      document.activeElement?.getAttribute("aria-label") === "Search commands"
        ? true
        : null,
    );
    const suggested = await s.run(() =>
      [...document.querySelectorAll(".palette-row .palette-label")].map(
        (e) => e.textContent,
      ),
    );
    assert.deepEqual(suggested, [
      "Switch to Code mode",
      "Switch to Workflows",
      "Switch to Factory mode",
      "alpha-site",
      "beta-tools",
    ]);

    const found = await s.command("POST", "/element", {
      using: "css selector",
      value: "input[aria-label='Search commands']",
    });
    await s.command("POST", `/element/${found[ELEMENT]}/value`, {
      text: "beta tools",
    });
    const first = await s.waitFor(
      () =>
        document.querySelector(".palette-row.selected .palette-label")
          ?.textContent === "beta-tools" || null,
    );
    assert.equal(first, true);
    await pressKeys(
      s,
      { type: "keyDown", value: ENTER },
      { type: "keyUp", value: ENTER },
    );

    await s.waitFor(() =>
      document.querySelector("[aria-label='Command palette']") ? null : true,
    );
    const active = await s.waitFor(() => {
      const doc = JSON.parse(
        localStorage.getItem("halvex.desktop.state.v1") ?? "{}",
      );
      return doc.activeWorkspaceId === "ws_beta" ? doc.activeWorkspaceId : null;
    });
    assert.equal(active, "ws_beta");
  });
});
