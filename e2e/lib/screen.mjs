// Reading a pane's screen through the native screen model, as a user would see it.
import assert from "node:assert/strict";

/**
 * Waits until the screen of terminal `id` satisfies `predicate` and returns its text; fails with
 * the last screen seen when it never does.
 */
export async function screenOf(s, id, predicate, timeout = 15000) {
  const deadline = Date.now() + timeout;
  let text = "";
  while (Date.now() < deadline) {
    text = await s
      .invoke("terminal_snapshot", { id, maxRows: 0 })
      .catch(() => "");
    if (predicate(text)) return text;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.fail(`the screen of ${id} never matched; last screen:\n${text}`);
}

// Reads the pane widget of terminal `id` (its xterm.js terminal, found through React's fiber of
// the pane) in the page: `mode` "numbers" or "rows", see the two functions below.
function readWidget(s, id, mode, args) {
  return s.run(
    (id, mode, args) => {
      const cell = [...document.querySelectorAll(".grid-cell")].find(
        (c) => c.getAttribute("data-terminal-id") === id,
      );
      const host = cell?.querySelector(".xterm")?.parentElement;
      const key =
        host && Object.keys(host).find((k) => k.startsWith("__reactFiber$"));
      let term = null;
      for (
        let fiber = key ? host[key] : null;
        fiber && !term;
        fiber = fiber.return
      ) {
        for (
          let hook = fiber.memoizedState;
          hook && typeof hook === "object" && "next" in hook;
          hook = hook.next
        ) {
          const held = hook.memoizedState?.current?.term;
          if (held?.buffer) term = held;
        }
      }
      if (!term) return null;
      const buffer = term.buffer.active;
      if (mode === "rows") {
        const rows = [];
        for (let i = 0; i < buffer.length; i++) {
          const line = buffer.getLine(i);
          rows.push({ text: line?.translateToString(true) ?? "", wrapped: !!line?.isWrapped });
        }
        // Whether the widget prints through the application's row printer or xterm.js's own.
        const handler = term._core?._inputHandler;
        return { rows, rowPrinter: !!handler && Object.hasOwn(handler, "print") };
      }
      const re = new RegExp(args.source);
      let count = 0;
      let gaps = 0;
      let first = null;
      let last = null;
      for (let i = args.tail === null ? 0 : Math.max(0, buffer.length - args.tail); i < buffer.length; i++) {
        const m = re.exec(buffer.getLine(i)?.translateToString(true) ?? "");
        if (!m) continue;
        const n = Number(m[1]);
        if (last !== null && n !== last + 1) gaps += 1;
        first ??= n;
        last = n;
        count += 1;
      }
      return {
        length: buffer.length,
        rows: term.rows,
        scrollback: term.options.scrollback,
        count,
        gaps,
        first,
        last,
      };
    },
    id,
    mode,
    args,
  );
}

/**
 * What the pane widget of terminal `id` holds, read as numbered lines: `pattern`'s first group is
 * each line's number. Tells how many lines matched, the first and last number and how many times
 * a number did not follow the one before (output lost on the way), beside the buffer's size. With
 * `tail`, only the buffer's last `tail` lines are read (cheap enough to poll while output floods
 * in).
 */
export function widgetNumbers(s, id, pattern, { tail = Infinity } = {}) {
  return readWidget(s, id, "numbers", {
    source: pattern.source,
    // JSON has no Infinity: the page gets null, which reads the whole buffer.
    tail: Number.isFinite(tail) ? tail : null,
  });
}

/**
 * The rows the pane widget of terminal `id` holds, scrollback first, each with its text and
 * whether it continues the row above (a wrapped line); `rowPrinter` tells whether the widget
 * prints through the application's row printer.
 */
export function widgetRows(s, id) {
  return readWidget(s, id, "rows", {});
}
