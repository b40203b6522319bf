// The settings view in the real window: a theme and a default shell chosen there survive a restart.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { launch, makeHome } from "../lib/driver.mjs";

/** Types `text` into the element under `selector` as key presses. */
async function typeInto(s, selector, text) {
  const found = await s.command("POST", "/element", {
    using: "css selector",
    value: selector,
  });
  // The reference comes back under the W3C element key.
  await s.command("POST", `/element/${Object.values(found)[0]}/value`, {
    text,
  });
}

async function clickButton(s, scope, text) {
  await s.waitFor(
    (sc, t) =>
      [...document.querySelectorAll(`${sc} button`)].some(
        (b) => b.textContent.trim() === t,
      ) || null,
    {},
    scope,
    text,
  );
  await s.run(
    (sc, t) =>
      [...document.querySelectorAll(`${sc} button`)]
        .find((b) => b.textContent.trim() === t)
        .click(),
    scope,
    text,
  );
}

describe("settings view", () => {
  it("keeps the chosen theme and default shell across a restart", async () => {
    const home = makeHome();
    let s = await launch({ home });
    try {
      await s.waitFor(
        () =>
          document.querySelector(
            '.title-bar button[aria-label="Settings"], button[aria-label="Settings"]',
          ) || null,
      );
      await s.run(() =>
        document.querySelector('button[aria-label="Settings"]').click(),
      );
      await s.waitFor(
        () =>
          document.querySelector('nav[aria-label="Settings sections"]') || null,
      );
      assert.equal(
        await s.run(
          () => document.querySelector(".settings-page-title").textContent,
        ),
        "General",
      );

      await clickButton(s, 'nav[aria-label="Settings sections"]', "Appearance");
      await s.run(() =>
        [
          ...document.querySelectorAll(
            '[aria-label="Filter themes by mode"] button',
          ),
        ]
          .find((b) => b.textContent === "Light")
          .click(),
      );
      const light = await s.waitFor(() =>
        [...document.querySelectorAll(".theme-card")].map(
          (c) => c.querySelector("strong").textContent,
        ),
      );
      const pick = light[light.length - 1];
      await s.run(
        (name) =>
          [...document.querySelectorAll(".theme-card")]
            .find((c) => c.querySelector("strong").textContent === name)
            .click(),
        pick,
      );
      const applied = await s.waitFor(() =>
        document.documentElement.getAttribute("data-theme") === "light"
          ? document.documentElement.getAttribute("data-theme-id")
          : null,
      );

      await clickButton(s, 'nav[aria-label="Settings sections"]', "Projects");
      await s.waitFor(
        () =>
          document.querySelector('input[aria-label="Default shell"]') || null,
      );
      await typeInto(s, 'input[aria-label="Default shell"]', "/bin/bash");
      await s.waitFor(() =>
        document.querySelector('input[aria-label="Default shell"]').value ===
        "/bin/bash"
          ? true
          : null,
      );
      // The choice persists with the application state.
      await s.waitFor(
        () =>
          (localStorage.getItem("halvex.desktop.state.v1") ?? "").includes(
            '"defaultShell":"/bin/bash"',
          ) || null,
      );

      s = await restart(s, home);
      assert.equal(
        await s.waitFor(() =>
          document.documentElement.getAttribute("data-theme-id"),
        ),
        applied,
      );
      await s.run(() =>
        document.querySelector('button[aria-label="Settings"]').click(),
      );
      await clickButton(s, 'nav[aria-label="Settings sections"]', "Projects");
      assert.equal(
        await s.waitFor(
          () =>
            document.querySelector('input[aria-label="Default shell"]')
              ?.value || null,
        ),
        "/bin/bash",
      );
      assert.equal(
        await s.run(() => document.querySelector(".theme-card") === null),
        true,
      );
    } finally {
      await s.close();
    }
  });
});

async function restart(s, home) {
  await s.close();
  const next = await launch({ home });
  await next.waitFor(
    () => document.querySelector('button[aria-label="Settings"]') || null,
  );
  return next;
}
