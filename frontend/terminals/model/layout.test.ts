import {
  boardName,
  defaultShapeId,
  dragSeam,
  evenGrid,
  evenGridColumns,
  isValidLayout,
  layoutDividers,
  layoutPresets,
  layoutSignature,
  layoutsFor,
  leaf,
  leafCount,
  leafRects,
  makeSplit,
  namedLayout,
  normaliseSizes,
  rectStyle,
  removeLeaf,
  resizeSplit,
  shapeName,
  splitLeaf,
  validShapeId,
  type LayoutNode,
} from "./layout";

/** Panes per column, left to right, of an even grid (a lone column counts as one). */
function columnsOf(node: LayoutNode): number[] {
  if (node.kind === "leaf") return [1];
  if (node.dir === "row") return [leafCount(node)];
  return node.children.map(leafCount);
}

describe("evenGrid", () => {
  it.each([
    [2, 1.6, [1, 1]],
    [3, 1.6, [2, 1]],
    [4, 1.6, [2, 1, 1]],
    [5, 1.6, [2, 2, 1]],
    [6, 1.6, [2, 2, 2]],
    [7, 1.6, [2, 2, 2, 1]],
    [8, 1.6, [2, 2, 2, 2]],
    [9, 1.6, [3, 2, 2, 2]],
    [2, 1.0, [2]],
    [4, 1.0, [2, 2]],
    [6, 1.0, [3, 3]],
  ])("%i panes at aspect %f give columns %j", (n, aspect, cols) => {
    const g = evenGrid(n, aspect);
    expect(columnsOf(g)).toEqual(cols);
    expect(leafCount(g)).toBe(n);
    expect(isValidLayout(g)).toBe(true);
  });

  it("gives a leaf for one pane or fewer", () => {
    expect(evenGrid(1)).toEqual({ kind: "leaf" });
    expect(evenGrid(0)).toEqual({ kind: "leaf" });
  });

  it.each([0, -1, NaN, Infinity])("treats aspect %f as 1.6", (aspect) => {
    expect(evenGridColumns(4, aspect)).toBe(evenGridColumns(4, 1.6));
  });

  it("makes a one-column grid a row split, never a col split of one child", () => {
    expect(evenGrid(2, 1.0)).toMatchObject({ kind: "split", dir: "row", sizes: [0.5, 0.5] });
  });
});

describe("removeLeaf", () => {
  it("renormalises the remaining shares", () => {
    const t = makeSplit("col", [leaf(), leaf(), leaf()], [0.5, 0.25, 0.25]);
    expect(removeLeaf(t, 0)).toEqual({ kind: "split", dir: "col", sizes: [0.5, 0.5], children: [leaf(), leaf()] });
  });

  it("collapses a split left with one child into that child", () => {
    expect(removeLeaf(makeSplit("row", [leaf(), leaf()]), 1)).toEqual({ kind: "leaf" });
    const nested = makeSplit("col", [leaf(), makeSplit("row", [leaf(), leaf()])]);
    expect(removeLeaf(nested, 2)).toEqual(makeSplit("col", [leaf(), leaf()]));
  });

  it("gives nothing when the only leaf goes", () => {
    expect(removeLeaf(leaf(), 0)).toBeNull();
  });

  it("never changes its input", () => {
    const t = makeSplit("col", [leaf(), leaf(), leaf()], [0.5, 0.25, 0.25]);
    const copy = JSON.parse(JSON.stringify(t));
    removeLeaf(t, 1);
    expect(t).toEqual(copy);
  });
});

describe("resizeSplit", () => {
  it.each([
    [0.1, [0.6, 0.4]],
    [5, [0.92, 0.08]],
    [-5, [0.08, 0.92]],
  ])("delta %f gives %j and keeps the pair's total", (delta, sizes) => {
    const out = resizeSplit(makeSplit("col", [leaf(), leaf()]), [], 0, delta) as { sizes: number[] };
    expect(out.sizes[0]).toBeCloseTo(sizes[0]);
    expect(out.sizes[1]).toBeCloseTo(sizes[1]);
    expect(out.sizes[0] + out.sizes[1]).toBeCloseTo(1);
  });

  it("returns the tree unchanged for a path that leads nowhere or a missing gap", () => {
    const t = makeSplit("col", [leaf(), leaf()]);
    expect(resizeSplit(t, [0], 0, 0.1)).toEqual(t);
    expect(resizeSplit(t, [], 1, 0.1)).toEqual(t);
    expect(resizeSplit(leaf(), [], 0, 0.1)).toEqual(leaf());
  });

  it("resizes a nested split", () => {
    const t = makeSplit("col", [leaf(), makeSplit("row", [leaf(), leaf()])]);
    const out = resizeSplit(t, [1], 0, 0.2) as { children: { sizes: number[] }[] };
    expect(out.children[1].sizes[0]).toBeCloseTo(0.7);
    expect((t.children[1] as { sizes: number[] }).sizes).toEqual([0.5, 0.5]);
  });
});

describe("splitLeaf", () => {
  it("splits the second column's only leaf of an even grid of four", () => {
    const out = splitLeaf(evenGrid(4), 2, "row");
    expect(leafCount(out)).toBe(5);
    expect(layoutSignature(out)).toBe("col(row(L,L),row(L,L),L)");
  });

  it("turns a lone leaf into two halves", () => {
    expect(splitLeaf(leaf(), 0, "col")).toEqual({ kind: "split", dir: "col", sizes: [0.5, 0.5], children: [leaf(), leaf()] });
  });
});

describe("geometry", () => {
  it("gives leaf rectangles in leaf order", () => {
    const t = makeSplit("col", [leaf(), makeSplit("row", [leaf(), leaf()], [0.25, 0.75])], [0.6, 0.4]);
    const rects = leafRects(t);
    expect(rects[0]).toEqual({ left: 0, top: 0, width: 0.6, height: 1 });
    expect(rects[1].left).toBeCloseTo(0.6);
    expect(rects[1].height).toBeCloseTo(0.25);
    expect(rects[2].top).toBeCloseTo(0.25);
    expect(rects[2].height).toBeCloseTo(0.75);
  });

  it("lists inner seams before the split's own seams", () => {
    const t = makeSplit("col", [leaf(), makeSplit("row", [leaf(), leaf()])]);
    const d = layoutDividers(t);
    expect(d.map((x) => x.id)).toEqual(["1-r0", "root-c0"]);
    expect(d[1]).toMatchObject({ dir: "col", x: 0.5, y: 0, len: 1, span: 1, path: [], gap: 0 });
    expect(d[0]).toMatchObject({ dir: "row", x: 0.5, y: 0.5, len: 0.5, span: 1, path: [1] });
  });

  it("names deep seams by their path", () => {
    const t = makeSplit("row", [makeSplit("col", [leaf(), makeSplit("row", [leaf(), leaf()])]), leaf()]);
    expect(layoutDividers(t).map((d) => d.id)).toEqual(["0.1-r0", "0-c0", "root-r0"]);
  });

  it("writes percentages", () => {
    expect(rectStyle({ left: 0.5, top: 0, width: 0.25, height: 1 })).toEqual({ left: "50%", top: "0%", width: "25%", height: "100%" });
  });

  it("drags a seam relative to its own span", () => {
    const t = makeSplit("col", [leaf(), makeSplit("col", [leaf(), leaf()])]);
    const inner = layoutDividers(t).find((d) => d.id === "1-c0")!;
    // The inner split is half the board wide: 50 px of a 1000 px board is 0.1 of its span.
    const out = dragSeam(t, inner, 50, 1000) as { children: { sizes: number[] }[] };
    expect(out.children[1].sizes[0]).toBeCloseTo(0.6);
    expect(dragSeam(t, inner, 50, 0)).toEqual(t);
  });
});

describe("isValidLayout", () => {
  it.each([
    [{ kind: "leaf" }, true],
    [evenGrid(5), true],
    [{ kind: "split", dir: "col", sizes: [1], children: [{ kind: "leaf" }] }, false],
    [{ kind: "split", dir: "col", sizes: ["a", 1], children: [{ kind: "leaf" }, { kind: "leaf" }] }, false],
    [{ kind: "split", dir: "diag", sizes: [1, 1], children: [{ kind: "leaf" }, { kind: "leaf" }] }, false],
    [{ kind: "split", dir: "row", sizes: [1, 1, 1], children: [{ kind: "leaf" }, { kind: "leaf" }] }, false],
    [{ kind: "split", dir: "row", sizes: [1, NaN], children: [{ kind: "leaf" }, { kind: "leaf" }] }, false],
    [{ kind: "split", dir: "row", sizes: [1, 1], children: [{ kind: "leaf" }, null] }, false],
    [null, false],
    ["leaf", false],
    [[], false],
    [{ kind: "box" }, false],
  ])("%j → %s", (value, ok) => {
    expect(isValidLayout(value)).toBe(ok);
  });
});

describe("named layouts", () => {
  it.each([
    ["tall", 7, "even"],
    ["logBar", 2, "even"],
    ["nope", 3, "focusLeft"],
    ["nope", 1, "solo"],
    ["tall", 4, "tall"],
    ["solo", 2, "even"],
  ])("validShapeId(%s, %i) = %s", (id, n, out) => {
    expect(validShapeId(id, n)).toBe(out);
  });

  it.each([
    [1, "solo"],
    [0, "solo"],
    [3, "focusLeft"],
    [2, "even"],
    [7, "even"],
  ])("defaultShapeId(%i) = %s", (n, id) => {
    expect(defaultShapeId(n)).toBe(id);
  });

  it("builds every supported layout with the right pane count", () => {
    for (let n = 1; n <= 9; n++) {
      for (const l of layoutsFor(n)) {
        const t = l.build(n);
        expect(leafCount(t)).toBe(n);
        expect(isValidLayout(t)).toBe(true);
      }
    }
  });

  it("offers layouts in order for three panes", () => {
    expect(layoutsFor(3).map((l) => l.id)).toEqual(["even", "tall", "focusLeft", "focusRight", "topFocus", "logBar"]);
  });

  it("gives the shares of the focus shapes", () => {
    expect(namedLayout("focusLeft").build(3)).toMatchObject({ dir: "col", sizes: [0.56, 0.44] });
    expect(layoutSignature(namedLayout("logBar").build(4))).toBe("row(col(row(L,L),L),L)");
    expect(namedLayout("unknown").id).toBe("solo");
  });

  it.each([
    [1, "Solo Pane"],
    [4, "The Quad"],
    [8, "Super Grid"],
    [12, "12-Up Grid"],
  ])("boardName(%i) = %s", (n, name) => {
    expect(boardName(n)).toBe(name);
  });

  it.each([
    [3, "tall", "3-Stack"],
    [3, "focusLeft", "Cockpit"],
    [3, "focusRight", "Sidecar"],
    [3, "topFocus", "Headliner"],
    [4, "logBar", "Mission Control"],
    [4, "even", "The Quad"],
    [1, "solo", "Solo Pane"],
  ])("shapeName(%i, %s) = %s", (n, id, name) => {
    expect(shapeName(n, id)).toBe(name);
  });

  it("has the four presets", () => {
    expect(layoutPresets.map((p) => [p.id, leafCount(p.build())])).toEqual([
      ["single", 1],
      ["split", 2],
      ["quad", 4],
      ["six", 6],
    ]);
  });

  it("normalises sizes, dividing by 1 for a zero sum", () => {
    expect(normaliseSizes([1, 3])).toEqual([0.25, 0.75]);
    expect(normaliseSizes([0, 0])).toEqual([0, 0]);
  });
});
