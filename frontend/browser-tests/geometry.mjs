// Where elements are drawn, and whether one is drawn over another: the shared measures of the
// layout tests, in a browser engine (Playwright locators) and in the application (WebDriver).
// `elementBox` and `isOnTop` run inside the page: they use nothing from outside their own source,
// so either driver can send that source to the page.

/** The element's box in window pixels (runs in the page). */
export function elementBox(el) {
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
}

/** Whether the element's centre is in the window and the element itself (or its child) is on top there (runs in the page). */
export function isOnTop(el) {
  const r = el.getBoundingClientRect();
  const x = r.left + r.width / 2;
  const y = r.top + r.height / 2;
  if (r.width === 0 || x < 0 || y < 0 || x > innerWidth || y > innerHeight) return false;
  return el.contains(document.elementFromPoint(x, y));
}

/** The element's box in window pixels. */
export function boxOf(locator) {
  return locator.evaluate(elementBox);
}

/** Whether two boxes share more than half a pixel in both directions. */
export const overlap = (a, b) =>
  Math.min(a.right, b.right) - Math.max(a.left, b.left) > 0.5 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0.5;

/** Whether `a` lies within `outer`, give or take half a pixel. */
export const within = (a, outer) =>
  a.left >= outer.left - 0.5 && a.right <= outer.right + 0.5 && a.top >= outer.top - 0.5 && a.bottom <= outer.bottom + 0.5;

/** Whether the element's centre is in the window and the element itself (or its child) is on top there. */
export function topElementIs(locator) {
  return locator.evaluate(isOnTop);
}

/** The boxes of every visible element matched by `selector`. */
export function visibleBoxes(page, selector) {
  return page.locator(selector).evaluateAll((els) =>
    els
      .map((el) => {
        const r = el.getBoundingClientRect();
        return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
      })
      .filter((r) => r.width > 0 && r.height > 0),
  );
}

/**
 * The contrast ratio (WCAG 2) of the element's text colour against what lies behind it: the
 * background colours of the element and its ancestors laid over one another, the page's own
 * background last. `fill` measures the element's own background against its surroundings instead
 * (for a control's selected state), and `ring` the colour of its box shadow (a drawn outline).
 */
export function contrastOf(locator, { fill = false, ring = false } = {}) {
  return locator.evaluate(
    (el, { useFill, useRing }) => {
      const parse = (text) => {
        const m = text.match(/rgba?\(([^)]+)\)/);
        // No colour at all (a box shadow of "none") draws nothing.
        if (!m) return { r: 0, g: 0, b: 0, a: 0 };
        const [r, g, b, a = 1] = m[1]
          .split(/[ ,/]+/)
          .filter(Boolean)
          .map(Number);
        return { r, g, b, a };
      };
      const over = (top, under) => ({
        r: top.r * top.a + under.r * (1 - top.a),
        g: top.g * top.a + under.g * (1 - top.a),
        b: top.b * top.a + under.b * (1 - top.a),
        a: 1,
      });
      const behind = (start) => {
        const layers = [];
        for (let e = start; e; e = e.parentElement) {
          const c = parse(getComputedStyle(e).backgroundColor);
          if (c.a > 0) layers.push(c);
        }
        let colour = { r: 255, g: 255, b: 255, a: 1 };
        for (const layer of layers.reverse()) colour = over(layer, colour);
        return colour;
      };
      const luminance = ({ r, g, b }) => {
        const lin = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
        return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
      };
      const back = behind(useFill || useRing ? el.parentElement : el);
      const own = getComputedStyle(el);
      const front = useFill ? behind(el) : over(parse(useRing ? own.boxShadow : own.color), back);
      const [hi, lo] = [luminance(front), luminance(back)].sort((x, y) => y - x);
      return (hi + 0.05) / (lo + 0.05);
    },
    { useFill: fill, useRing: ring },
  );
}
