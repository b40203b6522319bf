// The release note in the real application: shown at the first start of a version, then never again.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { launch, makeHome } from "../lib/driver.mjs";

const dialogText = () => {
  const dialog = [...document.querySelectorAll("[role=dialog]")].find((d) => d.textContent.includes("What's New"));
  return dialog ? dialog.textContent : "";
};

describe("What's new", () => {
  it("shows the release note once per version", async () => {
    const home = makeHome();
    let s = await launch({ home, whatsNew: true });
    try {
      const text = await s.waitFor(() => {
        const dialog = [...document.querySelectorAll("[role=dialog]")].find((d) => d.textContent.includes("What's New"));
        return dialog ? dialog.textContent : null;
      });
      assert.match(text, /Clearer workflows/);
      assert.match(text, /v0\.9\.6/);
      assert.match(text, /September 23, 2026/);
      await s.run(() => [...document.querySelectorAll("button")].find((b) => b.textContent === "Got it").click());
      assert.equal(await s.run(dialogText), "");
      await s.run(() => location.reload());
      await s.waitFor(() => (document.querySelector(".app-shell") ? true : null));
      assert.equal(await s.run(dialogText), "");
    } finally {
      await s.close();
    }
    // A new start of the same version in the same home does not show it either.
    s = await launch({ home, whatsNew: true });
    try {
      await s.waitFor(() => (document.querySelector(".app-shell") ? true : null));
      assert.equal(await s.run(dialogText), "");
    } finally {
      await s.close();
    }
  });
});
