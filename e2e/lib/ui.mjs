// Small page actions shared by the end-to-end tests: pressing a control found by its text or
// label, and typing through WebDriver so the page sees real key events.

/** Clicks the first enabled element matching `selector` whose text or label contains `text`. */
export function clickText(s, selector, text = "") {
  return s.waitFor(
    (sel, t) => {
      const el = [...document.querySelectorAll(sel)].find(
        (e) =>
          !e.disabled &&
          ((e.textContent ?? "").includes(t) ||
            (e.getAttribute("aria-label") ?? "").includes(t)),
      );
      if (!el) return null;
      el.click();
      return true;
    },
    {},
    selector,
    text,
  );
}

/**
 * Types `text` into the element matching `selector` through WebDriver (real key events). A line
 * feed is sent as the Enter key, which the driver types while it drops a bare "\n".
 */
export async function typeText(s, selector, text) {
  const found = await s.command("POST", "/element", {
    using: "css selector",
    value: selector,
  });
  await s.command("POST", `/element/${Object.values(found)[0]}/value`, {
    text: text.replace(/\n/g, "\uE007"),
  });
}

/** Waits until the page's text contains `text`. */
export function waitForText(s, text, timeout = 10000) {
  return s.waitFor(
    (t) => (document.body.textContent.includes(t) ? true : null),
    { timeout },
    text,
  );
}
