// The board's layout tree: splits whose leaves are the panes, in depth-first order. Every function
// here is pure and returns new trees; stored trees are checked with `isValidLayout` before use.

export type SplitDir = "row" | "col";

export interface LayoutLeaf {
  kind: "leaf";
}

export interface LayoutSplit {
  kind: "split";
  /** "col" places children side by side (columns); "row" stacks them (rows). */
  dir: SplitDir;
  sizes: number[];
  children: LayoutNode[];
}

export type LayoutNode = LayoutLeaf | LayoutSplit;

/** Fractions of the board; the whole board is {0, 0, 1, 1}. */
export interface LayoutRect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface LayoutDivider {
  id: string;
  path: number[];
  gap: number;
  dir: SplitDir;
  x: number;
  y: number;
  len: number;
  span: number;
}

export interface NamedLayout {
  id: string;
  name: string;
  supports(n: number): boolean;
  build(n: number): LayoutNode;
}

export interface LayoutPreset {
  id: string;
  name: string;
  sub: string;
  build(): LayoutNode;
}

/** No child of a split can be dragged below this share of its parent. */
export const MIN_SPLIT_SHARE = 0.08;

const WHOLE_BOARD: LayoutRect = { left: 0, top: 0, width: 1, height: 1 };

export function leaf(): LayoutLeaf {
  return { kind: "leaf" };
}

export function normaliseSizes(sizes: number[]): number[] {
  const sum = sizes.reduce((a, b) => a + b, 0);
  const d = sum === 0 ? 1 : sum;
  return sizes.map((s) => s / d);
}

export function makeSplit(dir: SplitDir, children: LayoutNode[], sizes?: number[]): LayoutSplit {
  const raw = sizes ?? children.map(() => 1);
  return { kind: "split", dir, sizes: normaliseSizes(raw), children };
}

export function leafCount(node: LayoutNode): number {
  if (node.kind === "leaf") return 1;
  return node.children.reduce((n, c) => n + leafCount(c), 0);
}

export function leafRects(node: LayoutNode, rect: LayoutRect = WHOLE_BOARD): LayoutRect[] {
  if (node.kind === "leaf") return [rect];
  const out: LayoutRect[] = [];
  let offset = 0;
  node.children.forEach((child, i) => {
    const share = node.sizes[i] ?? 0;
    const r: LayoutRect =
      node.dir === "col"
        ? { left: rect.left + offset * rect.width, top: rect.top, width: share * rect.width, height: rect.height }
        : { left: rect.left, top: rect.top + offset * rect.height, width: rect.width, height: share * rect.height };
    out.push(...leafRects(child, r));
    offset += share;
  });
  return out;
}

export function rectStyle(rect: LayoutRect): { left: string; top: string; width: string; height: string } {
  const pct = (v: number) => `${v * 100}%`;
  return { left: pct(rect.left), top: pct(rect.top), width: pct(rect.width), height: pct(rect.height) };
}

export function layoutDividers(node: LayoutNode): LayoutDivider[] {
  const out: LayoutDivider[] = [];
  walkDividers(node, [], WHOLE_BOARD, out);
  return out;
}

function walkDividers(node: LayoutNode, path: number[], rect: LayoutRect, out: LayoutDivider[]): void {
  if (node.kind === "leaf") return;
  const childRects: LayoutRect[] = [];
  let offset = 0;
  node.children.forEach((_, i) => {
    const share = node.sizes[i] ?? 0;
    childRects.push(
      node.dir === "col"
        ? { left: rect.left + offset * rect.width, top: rect.top, width: share * rect.width, height: rect.height }
        : { left: rect.left, top: rect.top + offset * rect.height, width: rect.width, height: share * rect.height },
    );
    offset += share;
  });
  node.children.forEach((child, i) => walkDividers(child, [...path, i], childRects[i], out));
  const base = path.length === 0 ? "root" : path.join(".");
  for (let gap = 0; gap < node.children.length - 1; gap++) {
    const r = childRects[gap];
    if (node.dir === "col") {
      out.push({ id: `${base}-c${gap}`, path, gap, dir: "col", x: r.left + r.width, y: rect.top, len: rect.height, span: rect.width });
    } else {
      out.push({ id: `${base}-r${gap}`, path, gap, dir: "row", x: rect.left, y: r.top + r.height, len: rect.width, span: rect.height });
    }
  }
}

export function resizeSplit(tree: LayoutNode, path: number[], gap: number, delta: number): LayoutNode {
  if (path.length === 0) {
    if (tree.kind !== "split") return tree;
    const a = tree.sizes[gap];
    const b = tree.sizes[gap + 1];
    if (a === undefined || b === undefined) return tree;
    const a2 = Math.max(MIN_SPLIT_SHARE, Math.min(a + b - MIN_SPLIT_SHARE, a + delta));
    const sizes = tree.sizes.slice();
    sizes[gap] = a2;
    sizes[gap + 1] = a + b - a2;
    return { ...tree, sizes };
  }
  if (tree.kind !== "split") return tree;
  const [head, ...rest] = path;
  const child = tree.children[head];
  if (!child) return tree;
  const next = resizeSplit(child, rest, gap, delta);
  if (next === child) return tree;
  const children = tree.children.slice();
  children[head] = next;
  return { ...tree, children };
}

export function splitLeaf(tree: LayoutNode, index: number, dir: SplitDir): LayoutNode {
  let seen = 0;
  const visit = (node: LayoutNode): LayoutNode => {
    if (node.kind === "leaf") {
      const mine = seen++ === index;
      return mine ? makeSplit(dir, [leaf(), leaf()], [0.5, 0.5]) : leaf();
    }
    return { ...node, sizes: node.sizes.slice(), children: node.children.map(visit) };
  };
  return visit(tree);
}

/** The tree without leaf `index`; null when the only leaf is removed. */
export function removeLeaf(tree: LayoutNode, index: number): LayoutNode | null {
  let seen = 0;
  const visit = (node: LayoutNode): LayoutNode | null => {
    if (node.kind === "leaf") return seen++ === index ? null : leaf();
    const kept: LayoutNode[] = [];
    const sizes: number[] = [];
    node.children.forEach((c, i) => {
      const next = visit(c);
      if (next) {
        kept.push(next);
        sizes.push(node.sizes[i] ?? 0);
      }
    });
    if (kept.length === 0) return null;
    if (kept.length === 1) return kept[0];
    return { kind: "split", dir: node.dir, sizes: normaliseSizes(sizes), children: kept };
  };
  return visit(tree);
}

export function evenGridColumns(n: number, aspect: number): number {
  const a = Number.isFinite(aspect) && aspect > 0 ? aspect : 1.6;
  let best = 1;
  let bestScore = Infinity;
  for (let c = 1; c <= n; c++) {
    const rows = Math.ceil(n / c);
    const shape = (a / c) * rows;
    const score = Math.abs(Math.log(shape / 1.1));
    if (score < bestScore) {
      bestScore = score;
      best = c;
    }
  }
  return best;
}

export function evenGrid(n: number, aspect = 1.6): LayoutNode {
  if (n <= 1) return leaf();
  const c = evenGridColumns(n, aspect);
  const base = Math.floor(n / c);
  const extra = n % c;
  const columns: LayoutNode[] = [];
  for (let k = 0; k < c; k++) columns.push(stackRows(k < extra ? base + 1 : base));
  // One column is the column itself: a split needs at least two children.
  return columns.length === 1 ? columns[0] : makeSplit("col", columns);
}

export function stackRows(n: number): LayoutNode {
  return n <= 1 ? leaf() : makeSplit("row", Array.from({ length: n }, leaf));
}

export function sideBySide(n: number): LayoutNode {
  return n <= 1 ? leaf() : makeSplit("col", Array.from({ length: n }, leaf));
}

export function layoutSignature(node: LayoutNode): string {
  if (node.kind === "leaf") return "L";
  return `${node.dir}(${node.children.map(layoutSignature).join(",")})`;
}

export function isValidLayout(value: unknown): value is LayoutNode {
  if (!value || typeof value !== "object" || Array.isArray(value)) return false;
  const v = value as Record<string, unknown>;
  if (v.kind === "leaf") return true;
  if (v.kind !== "split") return false;
  if (v.dir !== "row" && v.dir !== "col") return false;
  if (!Array.isArray(v.sizes) || !Array.isArray(v.children)) return false;
  if (v.children.length < 2 || v.sizes.length !== v.children.length) return false;
  if (!v.sizes.every((s) => typeof s === "number" && Number.isFinite(s))) return false;
  return v.children.every(isValidLayout);
}

export const boardLayouts: NamedLayout[] = [
  { id: "solo", name: "Solo", supports: (n) => n === 1, build: () => leaf() },
  { id: "even", name: "Even grid", supports: (n) => n >= 2, build: (n) => evenGrid(n, 1.6) },
  { id: "tall", name: "Tall columns", supports: (n) => n >= 2 && n <= 6, build: (n) => sideBySide(n) },
  {
    id: "focusLeft",
    name: "Focus left",
    supports: (n) => n >= 2,
    build: (n) => makeSplit("col", [leaf(), stackRows(n - 1)], [0.56, 0.44]),
  },
  {
    id: "focusRight",
    name: "Focus right",
    supports: (n) => n >= 2,
    build: (n) => makeSplit("col", [stackRows(n - 1), leaf()], [0.44, 0.56]),
  },
  {
    id: "topFocus",
    name: "Top focus",
    supports: (n) => n >= 2,
    build: (n) => makeSplit("row", [leaf(), sideBySide(n - 1)], [0.42, 0.58]),
  },
  {
    id: "logBar",
    name: "Log bar",
    supports: (n) => n >= 3,
    build: (n) => makeSplit("row", [evenGrid(n - 1, 1.6), leaf()], [0.78, 0.22]),
  },
];

export function namedLayout(id: string): NamedLayout {
  return boardLayouts.find((l) => l.id === id) ?? boardLayouts[0];
}

export function layoutsFor(n: number): NamedLayout[] {
  return boardLayouts.filter((l) => l.supports(n));
}

export function defaultShapeId(n: number): string {
  if (n <= 1) return "solo";
  if (n === 3) return "focusLeft";
  return "even";
}

export function validShapeId(id: string, n: number): string {
  const found = boardLayouts.find((l) => l.id === id);
  return found && found.supports(n) ? id : defaultShapeId(n);
}

const BOARD_NAMES: Record<number, string> = {
  1: "Solo Pane",
  2: "Split",
  3: "Trio",
  4: "The Quad",
  5: "Flight Deck",
  6: "Six-Pack",
  7: "Big Board",
  8: "Super Grid",
};

export function boardName(n: number): string {
  return BOARD_NAMES[n] ?? `${n}-Up Grid`;
}

export function shapeName(n: number, id: string): string {
  switch (id) {
    case "solo":
      return "Solo Pane";
    case "tall":
      return `${n}-Stack`;
    case "focusLeft":
      return "Cockpit";
    case "focusRight":
      return "Sidecar";
    case "topFocus":
      return "Headliner";
    case "logBar":
      return "Mission Control";
    default:
      return boardName(n);
  }
}

export const layoutPresets: LayoutPreset[] = [
  { id: "single", name: "Single", sub: "Focus mode · 1 terminal", build: () => leaf() },
  { id: "split", name: "Split", sub: "Compare mode · 2 terminals", build: () => evenGrid(2) },
  { id: "quad", name: "Quad", sub: "Crew board · 4 terminals", build: () => evenGrid(4) },
  { id: "six", name: "Six", sub: "Swarm board · 6 terminals", build: () => evenGrid(6) },
];

/**
 * The tree a seam drag produces: always computed from the tree at pointer-down, so rounding
 * never accumulates over a long drag.
 */
export function dragSeam(startTree: LayoutNode, seam: LayoutDivider, travelPx: number, boardPx: number): LayoutNode {
  const travel = boardPx > 0 ? travelPx / boardPx : 0;
  const delta = seam.span === 0 ? 0 : travel / seam.span;
  return resizeSplit(startTree, seam.path, seam.gap, delta);
}
