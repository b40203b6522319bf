import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { DIFF_ROW_HEIGHT, DiffView } from "./DiffView";
import { rowRange } from "./useRowWindow";

/** A diff of one hunk: its header lines, then `lines` body lines named by their line number. */
function bigDiff(lines: number): string {
  const body = Array.from({ length: lines }, (_, i) => `${"+- "[i % 3]}body ${i + 5}`);
  return ["diff --git a/x b/x", "--- a/x", "+++ b/x", `@@ -1,${lines} +1,${lines} @@`, ...body].join("\n");
}

const shownLines = () => [...document.querySelectorAll(".dk-diff-line")].map((row) => row.textContent);

function scrollTo(row: number) {
  const view = screen.getByLabelText("Diff");
  view.scrollTop = row * DIFF_ROW_HEIGHT;
  fireEvent.scroll(view);
}

describe("DiffView", () => {
  it("builds only the rows near the view and follows the scroll to the right lines", () => {
    render(<DiffView diff={bigDiff(2_500)} />);
    const first = shownLines();
    expect(first.slice(0, 5)).toEqual(["diff --git a/x b/x", "--- a/x", "+++ b/x", "@@ -1,2500 +1,2500 @@", "+body 5"]);
    expect(document.querySelector(".dk-diff-line")?.className).toBe("dk-diff-line dk-diff-meta");
    expect(screen.getByText("@@ -1,2500 +1,2500 @@").className).toContain("dk-diff-hunk");
    expect(first.length).toBeLessThan(150);

    scrollTo(2_000);
    const far = shownLines();
    expect(far).toContain(`${"+- "[(2_000 - 4) % 3]}body 2001`);
    expect(far).not.toContain("+body 5");
    expect(far.length).toBeLessThan(150);
    // The rows shown run on without a gap, each in its place.
    const at = far.indexOf(`${"+- "[(2_000 - 4) % 3]}body 2001`);
    expect(far[at + 1]).toBe(`${"+- "[(2_001 - 4) % 3]}body 2002`);

    scrollTo(2_503);
    expect(shownLines().at(-1)).toBe(`${"+- "[2_499 % 3]}body 2504`);
  });

  it("keeps the page's height and width to the whole diff while it builds a few rows", () => {
    render(<DiffView diff={bigDiff(2_500) + "\n+" + "y".repeat(300)} />);
    scrollTo(1_000);
    const rows = document.querySelector<HTMLElement>(".dk-diff-rows")!;
    const built = rows.querySelectorAll(".dk-diff-line").length;
    const height = parseFloat(rows.style.paddingTop) + built * DIFF_ROW_HEIGHT + parseFloat(rows.style.paddingBottom);
    expect(height).toBe(2_505 * DIFF_ROW_HEIGHT);
    expect(rows.style.minWidth).toBe("301ch");
  });

  it("shows at most the first 3,000 lines of a longer diff and says so", () => {
    render(<DiffView diff={bigDiff(5_996)} />);
    expect(screen.getByText("Showing the first 3,000 of 6,000 lines.")).toBeTruthy();
    scrollTo(5_000);
    const last = shownLines();
    expect(last.at(-1)).toBe(`${"+- "[2_995 % 3]}body 3000`);
    expect(last.length).toBeLessThan(150);
  });
});

describe("rowRange", () => {
  it.each([
    // view top (from the list's first row), view height, rows: from, to (rows of 10 px, 5 more on each side)
    [0, 100, 1_000, 0, 15],
    [500, 100, 1_000, 45, 65],
    [505, 100, 1_000, 45, 66],
    [9_950, 100, 1_000, 990, 1_000],
    [50_000, 100, 1_000, 1_000, 1_000],
    [0, 100, 3, 0, 3],
    // A list that starts below the view's top, then one wholly below the view.
    [-40, 100, 1_000, 0, 11],
    [-500, 100, 1_000, 0, 0],
  ])("with the view at %i px and %i px tall over %i rows builds rows %i to %i", (top, view, count, from, to) => {
    expect(rowRange(top, view, count, 10, 5)).toEqual({ from, to });
  });
});
