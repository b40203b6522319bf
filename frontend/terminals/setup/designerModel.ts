// The board designer's state and its edits, as pure functions: the shape, the tree, one engine per
// pane, the compute choice and the favourite's name.
import { folderBaseName, type BoardAgent, type Compute, type TerminalSetup } from "../../state";
import { setupChoices, type PaneSlot } from "../model/catalog";
import {
  defaultShapeId,
  isValidLayout,
  layoutPresets,
  leafCount,
  namedLayout,
  removeLeaf,
  shapeName,
  splitLeaf,
  validShapeId,
  type LayoutNode,
  type SplitDir,
} from "../model/layout";
import type { BoardLaunch } from "./boardLaunch";

export const DEFAULT_BOARD_SIZE = 4;
/** Stored sizes outside 1..MAX are not the designer's own and read as the default size. */
const MAX_BOARD_SIZE = 64;

export interface DesignerState {
  /** The pane count of the last preset chosen, or the remembered size. */
  size: number;
  shapeId: string;
  custom: boolean;
  tree: LayoutNode;
  presetId: string | null;
  slots: PaneSlot[];
  compute: Compute;
  saveFavorite: boolean;
  favoriteName: string;
}

function presetFor(tree: LayoutNode): string | null {
  const n = leafCount(tree);
  return layoutPresets.find((p) => leafCount(p.build()) === n)?.id ?? null;
}

function validSize(size: unknown): number {
  return typeof size === "number" && Number.isInteger(size) && size >= 1 && size <= MAX_BOARD_SIZE ? size : DEFAULT_BOARD_SIZE;
}

/** The designer as it opens: the remembered shape when it still makes sense, one `firstEngine` pane per leaf. */
export function initialDesigner(defaults: TerminalSetup | null | undefined, firstEngine: string): DesignerState {
  const size = validSize(defaults?.size);
  const shapeId = validShapeId(typeof defaults?.shapeId === "string" ? defaults.shapeId : "", size);
  const custom = defaults?.custom === true;
  const tree = custom && isValidLayout(defaults?.layout) ? defaults!.layout! : namedLayout(shapeId).build(size);
  return {
    size,
    shapeId,
    custom,
    tree,
    presetId: custom ? null : presetFor(tree),
    slots: Array.from({ length: leafCount(tree) }, () => ({ id: firstEngine })),
    compute: "local",
    saveFavorite: false,
    favoriteName: "",
  };
}

export function designerBoardName(d: DesignerState): string {
  const n = leafCount(d.tree);
  return d.custom ? `${n}-Pane Board` : shapeName(n, d.shapeId);
}

/** The section's detail: the preset's name (else the board's), " · " and the pane count. */
export function designerDetail(d: DesignerState): string {
  const n = leafCount(d.tree);
  const preset = layoutPresets.find((p) => p.id === d.presetId);
  return `${preset ? preset.name : designerBoardName(d)} · ${n} ${n === 1 ? "terminal" : "terminals"}`;
}

/** The name a favourite gets unless the user types one. */
export function defaultFavoriteName(d: DesignerState, projectName: string): string {
  return `${projectName.trim() || "Workspace"} · ${designerBoardName(d)}`;
}

export function choosePreset(d: DesignerState, presetId: string): DesignerState {
  const preset = layoutPresets.find((p) => p.id === presetId);
  if (!preset) return d;
  const tree = preset.build();
  const n = leafCount(tree);
  const first = d.slots[0] ?? { id: "claude" };
  return {
    ...d,
    tree,
    slots: Array.from({ length: n }, () => ({ ...first })),
    shapeId: defaultShapeId(n),
    size: n,
    custom: false,
    presetId: preset.id,
  };
}

export function splitPane(d: DesignerState, index: number, dir: SplitDir): DesignerState {
  if (index < 0 || index >= d.slots.length) return d;
  const slots = d.slots.slice();
  slots.splice(index + 1, 0, { ...d.slots[index] });
  return { ...d, tree: splitLeaf(d.tree, index, dir), slots, custom: true, presetId: null };
}

export function removePane(d: DesignerState, index: number): DesignerState {
  if (d.slots.length <= 1 || index < 0 || index >= d.slots.length) return d;
  const slots = d.slots.slice();
  slots.splice(index, 1);
  return { ...d, tree: removeLeaf(d.tree, index) ?? d.tree, slots, custom: true, presetId: null };
}

export function resizeBoard(d: DesignerState, tree: LayoutNode): DesignerState {
  return { ...d, tree, custom: true, presetId: null };
}

export function pickEngine(d: DesignerState, index: number, slot: PaneSlot): DesignerState {
  if (index < 0 || index >= d.slots.length) return d;
  const slots = d.slots.slice();
  slots[index] = slot;
  return { ...d, slots };
}

/** Checking "Save as favorite" with no name fills in the default name. */
export function setSaveFavorite(d: DesignerState, on: boolean, projectName: string): DesignerState {
  if (on && d.favoriteName === "") return { ...d, saveFavorite: true, favoriteName: defaultFavoriteName(d, projectName) };
  return { ...d, saveFavorite: on };
}

/** The board's agent as a favourite keeps it: the first pane's engine, run in every pane. */
export function boardAgentOf(d: DesignerState): BoardAgent {
  const first = d.slots[0] ?? { id: "none" };
  const choice = setupChoices.find((c) => c.id === first.id);
  const isAgent = choice?.group === "agent";
  const agent: BoardAgent = { agentId: isAgent ? first.id : "none", mode: "all" };
  if (first.id === "custom" && typeof first.customCommand === "string") agent.customCommand = first.customCommand.trim();
  if (isAgent && first.model !== undefined) agent.model = first.model;
  if (isAgent && first.permission !== undefined) agent.permission = first.permission;
  return agent;
}

/** What "Open board" hands over; null while the folder is blank. */
export function designerLaunch(d: DesignerState, projectName: string, folderPath: string): BoardLaunch | null {
  const path = folderPath.trim();
  if (path === "") return null;
  const folderName = projectName.trim() || folderBaseName(path) || "Workspace";
  const launch: BoardLaunch = {
    folderPath: path,
    folderName,
    compute: d.compute,
    layout: d.tree,
    paneEngines: d.slots.map((s) => ({ ...s })),
    agent: boardAgentOf(d),
    setup: { size: d.size, shapeId: d.shapeId, custom: d.custom },
  };
  if (d.saveFavorite) launch.saveTemplate = { name: d.favoriteName.trim() || `${folderName} · ${designerBoardName(d)}` };
  return launch;
}
