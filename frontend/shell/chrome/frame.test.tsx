// The frame index.html draws before any module has loaded must be the shell's own first frame:
// each of its elements is the real shell's element at the same place (tag, classes, attributes,
// text), so the first render replaces it without anything moving.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { renderApp, type AppHarness } from "../../test/render-app";
import { clearShellViews } from "../../ui/slots";
import "../register-views";

const page = readFileSync(join(__dirname, "..", "..", "index.html"), "utf8");

/** The early frame as the browser parses it from the page. */
function earlyFrame(): Element {
  const frame = new DOMParser().parseFromString(page, "text/html").querySelector("#root > .boot-frame");
  if (!frame) throw new Error("index.html draws no frame");
  return frame;
}

// The early frame's root is the shell's .app-shell under a name of its own.
const classesOf = (el: Element) => [...el.classList].map((c) => (c === "boot-frame" ? "app-shell" : c)).sort();
const ownText = (el: Element) =>
  [...el.childNodes]
    .filter((n) => n.nodeType === Node.TEXT_NODE)
    .map((n) => n.textContent!.trim())
    .join("");

/**
 * Where the early frame differs from the real one: its elements must appear among the real
 * element's children in the same order, and be equal to them in all they carry.
 */
function differences(early: Element, real: Element, path = "frame"): string[] {
  const here = `${path} > ${early.tagName.toLowerCase()}.${classesOf(early).join(".")}`;
  const out: string[] = [];
  if (early.tagName !== real.tagName) return [`${here}: the shell has <${real.tagName.toLowerCase()}>`];
  if (classesOf(early).join(" ") !== classesOf(real).join(" ")) out.push(`${here}: the shell's classes are "${classesOf(real).join(" ")}"`);
  for (const { name, value } of early.attributes) {
    if (name === "class") continue;
    if (real.getAttribute(name) !== value)
      out.push(`${here}: ${name}="${value}", the shell has ${JSON.stringify(real.getAttribute(name))}`);
  }
  if (ownText(early) !== ownText(real)) out.push(`${here}: text "${ownText(early)}", the shell has "${ownText(real)}"`);
  const candidates = [...real.children];
  for (const child of early.children) {
    const at = candidates.findIndex((c) => c.tagName === child.tagName && classesOf(c).join(" ") === classesOf(child).join(" "));
    if (at < 0) {
      out.push(`${here}: the shell has no ${child.tagName.toLowerCase()}.${classesOf(child).join(".")} here, or not in this order`);
      continue;
    }
    out.push(...differences(child, candidates[at], here));
    candidates.splice(0, at + 1);
  }
  return out;
}

let harness: AppHarness | undefined;
afterEach(() => {
  harness?.unmount();
  harness = undefined;
  clearShellViews();
});

describe("the frame drawn before the modules load", () => {
  it("is the shell's first frame with nothing stored and no answer yet, element for element", async () => {
    harness = await renderApp({ get_app_version: () => new Promise(() => {}) });
    const frame = earlyFrame();
    // A frame that draws nothing would pass trivially: it has the title bar, rail and stage.
    expect([".titlebar .brand", ".window-buttons", ".shell-rail", ".shell-stage"].filter((s) => !frame.querySelector(s))).toEqual([]);
    expect(differences(frame, document.querySelector(".app-shell")!)).toEqual([]);
  });

  it("tells where it no longer matches", () => {
    const real = earlyFrame().cloneNode(true) as Element;
    real.querySelector(".brand-word")!.textContent = "Halvex Desktop";
    real.querySelector(".window-btn")!.setAttribute("aria-label", "Minimise");
    real.querySelector(".shell-rail")!.remove();
    const found = differences(earlyFrame(), real);
    expect(found).toHaveLength(3);
    for (const [i, part] of ["brand-word: text", 'aria-label="Minimize", the shell has "Minimise"', "no aside.shell-rail"].entries())
      expect(found[i]).toContain(part);
  });
});
