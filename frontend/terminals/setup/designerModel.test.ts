import { describe, expect, it } from "vitest";
import type { TerminalSetup } from "../../state";
import { evenGrid, layoutSignature, leaf, leafCount, makeSplit, namedLayout, type LayoutNode } from "../model/layout";
import {
  boardAgentOf,
  choosePreset,
  designerBoardName,
  designerDetail,
  designerLaunch,
  initialDesigner,
  pickEngine,
  removePane,
  resizeBoard,
  setSaveFavorite,
  splitPane,
  type DesignerState,
} from "./designerModel";

const setup = (fields: Partial<TerminalSetup>): TerminalSetup => ({
  folderPath: "/p",
  folderName: "p",
  size: 4,
  shapeId: "even",
  custom: false,
  ...fields,
});

/** Panes per column of a "col" split (a leaf column counts 1). */
function columns(tree: LayoutNode): number[] {
  if (tree.kind === "leaf") return [1];
  if (tree.dir !== "col") return [leafCount(tree)];
  return tree.children.map(leafCount);
}

describe("the designer's first state", () => {
  const custom3 = makeSplit("row", [leaf(), makeSplit("col", [leaf(), leaf()])]);
  it.each([
    ["nothing remembered", undefined, { size: 4, shapeId: "even", custom: false, presetId: "quad", sig: layoutSignature(evenGrid(4)) }],
    [
      "a remembered trio",
      setup({ size: 3, shapeId: "focusLeft" }),
      { size: 3, shapeId: "focusLeft", custom: false, presetId: null, sig: "col(L,row(L,L))" },
    ],
    [
      "an unknown shape for 3",
      setup({ size: 3, shapeId: "nope" }),
      { size: 3, shapeId: "focusLeft", custom: false, presetId: null, sig: "col(L,row(L,L))" },
    ],
    [
      "a shape that cannot hold the size",
      setup({ size: 7, shapeId: "tall" }),
      { size: 7, shapeId: "even", custom: false, presetId: null, sig: layoutSignature(evenGrid(7)) },
    ],
    ["a solo board", setup({ size: 1, shapeId: "solo" }), { size: 1, shapeId: "solo", custom: false, presetId: "single", sig: "L" }],
    [
      "a custom tree",
      setup({ size: 2, shapeId: "even", custom: true, layout: custom3 }),
      { size: 2, shapeId: "even", custom: true, presetId: null, sig: "row(L,col(L,L))" },
    ],
    [
      "a custom shape whose tree is invalid",
      setup({
        size: 2,
        shapeId: "tall",
        custom: true,
        layout: { kind: "split", dir: "row", sizes: [1], children: [leaf()] } as LayoutNode,
      }),
      { size: 2, shapeId: "tall", custom: true, presetId: null, sig: "col(L,L)" },
    ],
    [
      "a size that is not a whole number",
      setup({ size: 2.5 }),
      { size: 4, shapeId: "even", custom: false, presetId: "quad", sig: layoutSignature(evenGrid(4)) },
    ],
    [
      "a size far too large",
      setup({ size: 100000 }),
      { size: 4, shapeId: "even", custom: false, presetId: "quad", sig: layoutSignature(evenGrid(4)) },
    ],
  ])("%s", (_what, defaults, want) => {
    const d = initialDesigner(defaults, "claude");
    expect({ size: d.size, shapeId: d.shapeId, custom: d.custom, presetId: d.presetId, sig: layoutSignature(d.tree) }).toEqual(want);
    expect(d.slots).toEqual(Array.from({ length: leafCount(d.tree) }, () => ({ id: "claude" })));
    expect(d).toMatchObject({ compute: "local", saveFavorite: false, favoriteName: "" });
  });

  it("starts every pane with the engine it is given", () => {
    expect(initialDesigner(undefined, "codex").slots).toEqual([{ id: "codex" }, { id: "codex" }, { id: "codex" }, { id: "codex" }]);
  });
});

describe("presets", () => {
  it.each([
    ["single", [1], "Solo Pane", "Single · 1 terminal"],
    ["split", [1, 1], "Split", "Split · 2 terminals"],
    ["quad", [2, 1, 1], "The Quad", "Quad · 4 terminals"],
    ["six", [2, 2, 2], "Six-Pack", "Six · 6 terminals"],
  ])("%s gives columns %j, board %s, detail %s", (presetId, cols, name, detail) => {
    const d = choosePreset(initialDesigner(setup({ size: 3, shapeId: "focusLeft" }), "claude"), presetId);
    expect(columns(d.tree)).toEqual(cols);
    expect(designerBoardName(d)).toBe(name);
    expect(designerDetail(d)).toBe(detail);
    expect(d.size).toBe(cols.reduce((a, b) => a + b, 0));
    expect(d).toMatchObject({ custom: false, presetId });
  });

  it("copies the first pane's engine to every pane of the preset", () => {
    let d = initialDesigner(setup({ size: 2, shapeId: "tall" }), "claude");
    d = pickEngine(d, 0, { id: "codex", permission: "full" });
    d = pickEngine(d, 1, { id: "bash" });
    d = choosePreset(d, "quad");
    expect(d.slots).toEqual(Array.from({ length: 4 }, () => ({ id: "codex", permission: "full" })));
    expect(d.slots[0]).not.toBe(d.slots[1]);
    expect(d.shapeId).toBe("even");
  });

  it("ignores an unknown preset", () => {
    const d = initialDesigner(undefined, "claude");
    expect(choosePreset(d, "nine")).toBe(d);
  });
});

describe("splitting, removing and resizing", () => {
  it("split pane 1 right, then remove pane 0: a custom board without a preset", () => {
    let d = choosePreset(initialDesigner(undefined, "claude"), "split");
    d = pickEngine(d, 1, { id: "gemini" });
    d = splitPane(d, 1, "col");
    expect(layoutSignature(d.tree)).toBe("col(L,col(L,L))");
    expect(d.slots.map((s) => s.id)).toEqual(["claude", "gemini", "gemini"]);
    d = removePane(d, 0);
    expect(layoutSignature(d.tree)).toBe("col(L,L)");
    expect(d.slots.map((s) => s.id)).toEqual(["gemini", "gemini"]);
    expect(d).toMatchObject({ custom: true, presetId: null, size: 2 });
    expect(designerBoardName(d)).toBe("2-Pane Board");
    expect(designerDetail(d)).toBe("2-Pane Board · 2 terminals");
  });

  it("keeps the last pane", () => {
    let d = choosePreset(initialDesigner(undefined, "claude"), "split");
    d = removePane(d, 1);
    expect(d.tree).toEqual(leaf());
    expect(removePane(d, 0)).toBe(d);
    expect(designerDetail(d)).toBe("1-Pane Board · 1 terminal");
  });

  it("a seam drag sets the tree and makes the board custom", () => {
    const d = initialDesigner(undefined, "claude");
    const tree = makeSplit("col", [makeSplit("row", [leaf(), leaf()]), leaf(), leaf()], [0.5, 0.25, 0.25]);
    const next = resizeBoard(d, tree);
    expect(next).toMatchObject({ tree, custom: true, presetId: null, size: 4 });
  });

  it("edits out of range change nothing", () => {
    const d = initialDesigner(undefined, "claude");
    expect(splitPane(d, 9, "row")).toBe(d);
    expect(removePane(d, -1)).toBe(d);
    expect(pickEngine(d, 4, { id: "bash" })).toBe(d);
  });
});

describe("saving as a favourite", () => {
  it("pre-fills the name from the project and the board, and keeps a typed one", () => {
    const quad = choosePreset(initialDesigner(undefined, "claude"), "quad");
    expect(setSaveFavorite(quad, true, "Web").favoriteName).toBe("Web · The Quad");
    expect(setSaveFavorite(quad, true, "  ").favoriteName).toBe("Workspace · The Quad");
    const typed: DesignerState = { ...quad, favoriteName: "Mine" };
    expect(setSaveFavorite(typed, true, "Web").favoriteName).toBe("Mine");
    expect(setSaveFavorite(setSaveFavorite(quad, true, "Web"), false, "Web")).toMatchObject({
      saveFavorite: false,
      favoriteName: "Web · The Quad",
    });
  });
});

describe("the board's agent", () => {
  it.each([
    [
      { id: "claude", model: "opus", permission: "edits" },
      { agentId: "claude", mode: "all", model: "opus", permission: "edits" },
    ],
    [
      { id: "custom", customCommand: "  my-agent --flag  " },
      { agentId: "custom", mode: "all", customCommand: "my-agent --flag" },
    ],
    [
      { id: "localaider", permission: "full" },
      { agentId: "localaider", mode: "all", permission: "full" },
    ],
    [
      { id: "bash", model: "x" },
      { agentId: "none", mode: "all" },
    ],
    [{ id: "none" }, { agentId: "none", mode: "all" }],
  ])("first pane %j gives %j", (slot, agent) => {
    const d = pickEngine(choosePreset(initialDesigner(undefined, "claude"), "split"), 0, slot);
    expect(boardAgentOf(d)).toEqual(agent);
  });
});

describe("Open board", () => {
  it("hands over the folder, compute, tree, engines, agent, shape and favourite", () => {
    let d = choosePreset(initialDesigner(undefined, "claude"), "quad");
    d = pickEngine(d, 2, { id: "bash" });
    d = setSaveFavorite({ ...d, compute: "hybrid" }, true, "Web");
    const launch = designerLaunch(d, " Web ", "  /home/u/web  ")!;
    expect(launch).toEqual({
      folderPath: "/home/u/web",
      folderName: "Web",
      compute: "hybrid",
      layout: evenGrid(4),
      paneEngines: [{ id: "claude" }, { id: "claude" }, { id: "bash" }, { id: "claude" }],
      agent: { agentId: "claude", mode: "all" },
      setup: { size: 4, shapeId: "even", custom: false },
      saveTemplate: { name: "Web · The Quad" },
    });
  });

  it("names the folder after its last component without a project name, and the favourite after it when blank", () => {
    const d = { ...setSaveFavorite(choosePreset(initialDesigner(undefined, "claude"), "split"), true, ""), favoriteName: "   " };
    const launch = designerLaunch(d, "", "/home/u/api/")!;
    expect(launch.folderName).toBe("api");
    expect(launch.saveTemplate).toEqual({ name: "api · Split" });
    expect(launch.setup).toEqual({ size: 2, shapeId: "even", custom: false });
  });

  it("remembers a custom board's shape with the size of its last preset", () => {
    const d = splitPane(choosePreset(initialDesigner(undefined, "claude"), "split"), 0, "row");
    expect(designerLaunch(d, "Web", "/w")!.setup).toEqual({ size: 2, shapeId: "even", custom: true });
    expect(designerLaunch(d, "Web", "/w")!.saveTemplate).toBeUndefined();
  });

  it("gives nothing while the folder is blank", () => {
    expect(designerLaunch(initialDesigner(undefined, "claude"), "Web", "   ")).toBeNull();
  });

  it("builds the named layout of the remembered shape", () => {
    expect(initialDesigner(setup({ size: 5, shapeId: "logBar" }), "claude").tree).toEqual(namedLayout("logBar").build(5));
  });
});
