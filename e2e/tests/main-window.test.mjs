// The main window's shell in the real application: it renders under the page policy, reaches the
// native side through the bridge and applies the stored theme.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { after, before, describe, it } from "node:test";
import { bootFrameState } from "../lib/boot-frame.mjs";
import { launch } from "../lib/driver.mjs";

describe("main window shell", () => {
  let s;
  before(async () => {
    s = await launch();
  });
  after(async () => s?.close());

  it("draws the title bar with the version from the native side and the default theme", async () => {
    const shown = await s.waitFor(() => {
      const brand = document.querySelector(".brand");
      const themeId = document.documentElement.getAttribute("data-theme-id");
      if (!brand || brand.getAttribute("title") === "Halvex" || !themeId) return null;
      return {
        brand: brand.getAttribute("title"),
        themeId,
        bg: getComputedStyle(document.body).backgroundColor,
        modes: [...document.querySelectorAll('[role="radio"]')].map((b) => b.textContent),
      };
    });
    assert.deepEqual(shown, {
      brand: "Halvex v0.9.6",
      themeId: "ember",
      bg: "rgb(29, 32, 33)",
      modes: ["Code", "Workflows", "Factory"],
    });
  });

  it("shows the frame index.html draws in this window until the shell replaces it", async () => {
    // The page's own frame as the page styles it here, though the shell has long replaced it.
    assert.deepEqual(await s.run(bootFrameState), { display: "flex", framed: true, left: 0, shells: 1 });
  });

  it("names only the fonts this machine can match, and draws text as the page's own stacks do", async () => {
    const fonts = await s.run(() => {
      const declared = {};
      for (const sheet of document.styleSheets)
        for (const rule of sheet.cssRules)
          if (rule.selectorText === ":root")
            for (const name of ["--font-ui", "--font-term"]) declared[name] ??= rule.style.getPropertyValue(name).trim() || undefined;
      const root = getComputedStyle(document.documentElement);
      const sample = "Hamburgefonstiv 0123456789 WWW iii \u2014 \u201cq\u201d \u2192 \u2713 \u2591\u2593 \u65e5\u672c\u8a9e \u03a9\u03bb";
      const widths = (family) => {
        const out = [];
        for (const weight of [400, 500, 600, 700])
          for (const style of ["normal", "italic"])
            for (const size of [11, 13, 16]) {
              const span = document.createElement("span");
              span.style.cssText = `font:${style} ${weight} ${size}px ${family};white-space:pre;position:absolute`;
              span.textContent = sample;
              document.body.append(span);
              out.push(span.getBoundingClientRect().width);
              span.remove();
            }
        return out;
      };
      return ["--font-ui", "--font-term"].map((name) => {
        const used = root.getPropertyValue(name).trim();
        return { name, declared: declared[name], used, same: JSON.stringify(widths(declared[name])) === JSON.stringify(widths(used)) };
      });
    });
    const families = (list) => list.split(",").map((f) => f.trim().replace(/^"(.*)"$/, "$1"));
    // Named as an element: a bare pattern that starts with "-" (-apple-system) is read as an option.
    const installed = (family) => execFileSync("fc-list", [`:family=${family}`, "family"], { encoding: "utf8" }).trim() !== "";
    for (const { name, declared, used, same } of fonts) {
      assert.ok(declared, `${name} is declared by the page`);
      assert.equal(same, true, `${name}: "${used}" draws as "${declared}"`);
      // What is left is the page's stack in its order, less families no installed font carries.
      const kept = families(used);
      const all = families(declared);
      assert.deepEqual(all.filter((f) => kept.includes(f)), kept, name);
      for (const dropped of all.filter((f) => !kept.includes(f))) assert.equal(installed(dropped), false, `${name} dropped ${dropped}`);
    }
    // This machine has none of the named monospace families, and no alias of them.
    if (!installed("Cascadia Mono") && !installed("Menlo")) assert.ok(families(fonts[1].used).length < families(fonts[1].declared).length);
  });

  it("toggles the cheat sheet with Ctrl+H wherever the focus is", async () => {
    const open = await s.run(() => {
      const field = document.createElement("textarea");
      document.body.appendChild(field);
      field.focus();
      const press = () =>
        field.dispatchEvent(new KeyboardEvent("keydown", { code: "KeyH", key: "h", ctrlKey: true, bubbles: true, cancelable: true }));
      press();
      return new Promise((r) => setTimeout(() => r(document.querySelector('[role="dialog"][aria-label="Keyboard shortcuts"]') !== null), 50));
    });
    assert.equal(open, true);
  });
});

describe("window chrome under a window manager", () => {
  let wm;
  let s;
  before(async () => {
    wm = spawn("openbox", ["--sm-disable"], { stdio: "ignore" });
    await new Promise((r) => setTimeout(r, 500));
    s = await launch();
  });
  after(async () => {
    await s?.close();
    if (wm && wm.exitCode === null) {
      wm.kill("SIGTERM");
      await new Promise((r) => wm.once("exit", r));
    }
  });

  const maximized = () => s.invoke("plugin:window|is_maximized");

  it("maximises and restores the window from the title bar's button", async () => {
    await s.waitFor(() => document.querySelector('.window-btn[aria-label="Maximize"]') !== null || null);
    assert.equal(await maximized(), false);
    await s.run(() => document.querySelector('.window-btn[aria-label="Maximize"]').click());
    await s.waitFor(() => document.querySelector('.window-btn[aria-label="Restore"]') !== null || null);
    assert.equal(await maximized(), true);
    await s.run(() => document.querySelector('.window-btn[aria-label="Restore"]').click());
    await s.waitFor(() => document.querySelector('.window-btn[aria-label="Maximize"]') !== null || null);
    assert.equal(await maximized(), false);
  });

  it("toggles maximise with a double press on the title bar", async () => {
    await s.run(() => {
      const bar = document.querySelector(".titlebar-center");
      // The second press of a double click; the first one would start a native move.
      bar.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 0, detail: 2 }));
    });
    await s.waitFor(() => document.querySelector('.window-btn[aria-label="Restore"]') !== null || null);
    assert.equal(await maximized(), true);
  });
});
