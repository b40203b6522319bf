import { act, fireEvent, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { clearShellViews } from "../../ui/slots";
import { registerProjectViews } from "../../shell/projects/register";
import { projectTerminals, STATE_KEY } from "../../state";
import { renderApp, settle, type AppHarness } from "../../test/render-app";
import { resetCliAvailabilityForTests } from "../cliAvailability";
import { resetCustomModelsForTests } from "../../state/customModels";
import { evenGrid, layoutSignature, sideBySide } from "../model/layout";
import { resetBranchCacheForTests } from "./cachedBranch";
import { favoriteMeta } from "./FavoritesList";
import { registerBoardSetupViews } from "./register";

const project = (id: string, name: string, path = `/home/u/${name}`) => ({
  id,
  name,
  nameCustom: false,
  path,
  type: "terminal",
  compute: "local",
  createdAt: "2026-01-01T00:00:00.000Z",
  lastOpenedAt: "2026-01-01T00:00:00.000Z",
});
const folder = (path: string, name: string) => ({ path, name, pinned: false, useCount: 1, lastUsedAt: "2026-01-01T00:00:00.000Z" });
const template = (id: string, name: string, fields: Record<string, unknown> = {}) => ({
  id,
  name,
  layout: sideBySide(2),
  agent: { agentId: "claude", mode: "all" },
  folderPath: `/home/u/${id}`,
  folderName: id,
  createdAt: "2026-01-01T00:00:00.000Z",
  ...fields,
});

let h: AppHarness;
let found: Record<string, boolean>;
let dialogAnswer: () => unknown;

function storeState(doc: Record<string, unknown>): void {
  localStorage.setItem(STATE_KEY, JSON.stringify({ ...doc, settings: { reopenLastWorkspace: true } }));
}

/** The shell with the views registered; `onStage` brings the workspace view up (Home comes first without a project). */
async function mountShell(onStage = true) {
  h = await renderApp({
    "plugin:dialog|open": () => dialogAnswer(),
    cli_probe: (args) => (args.ids as string[]).map((id) => ({ id, found: found[id] ?? false, path: null, version: null })),
    git_branch: (args) => (String(args.path).endsWith("tpl_a") ? "main" : Promise.reject("That path no longer exists.")),
    terminal_kill: () => null,
  });
  await settle();
  if (onStage && h.app().state.view !== "workspace") act(() => h.app().actions.setView("workspace"));
}

beforeEach(() => {
  clearShellViews();
  registerProjectViews();
  registerBoardSetupViews();
  resetCliAvailabilityForTests();
  resetCustomModelsForTests();
  resetBranchCacheForTests();
  found = { claude: true, grok: true, opencode: true, codex: true, gemini: true, aider: true };
  dialogAnswer = () => null;
});
afterEach(() => {
  h?.unmount();
  clearShellViews();
  resetCliAvailabilityForTests();
});

const preset = (name: string) =>
  [...document.querySelectorAll<HTMLElement>(".preset-tile")].find((t) => t.querySelector(".preset-name")?.textContent === name)!;
const cover = () => document.querySelector<HTMLElement>(".workspace-cover");
const button = (name: string | RegExp) => within(cover()!).getByRole("button", { name });

describe("the new-project screen", () => {
  it("connects the first project through the folder dialog and then offers its quick start", async () => {
    await mountShell(false);
    // Without a project the app opens on Home; the new-project screen waits on the workspace view.
    expect(h.app().state.view).toBe("dashboard");
    act(() => h.app().actions.setView("workspace"));
    expect(within(cover()!).getByRole("heading", { name: "Connect a folder" })).toBeTruthy();
    expect(within(cover()!).queryByRole("button", { name: "Cancel" })).toBeNull();
    expect(within(cover()!).getByText("No favorites yet")).toBeTruthy();
    dialogAnswer = () => "/home/u/shop";
    await act(async () => fireEvent.click(button("Choose a folder…")));
    await settle();
    expect(h.app().activeProject).toMatchObject({ name: "shop", path: "/home/u/shop" });
    expect(within(cover()!).getByRole("heading", { name: "shop" })).toBeTruthy();
    expect(within(cover()!).getByText("/home/u/shop")).toBeTruthy();
  });

  it("lists the six latest folders that are not projects, telling letter case apart", async () => {
    storeState({
      workspaces: [project("ws_a", "web")],
      activeWorkspaceId: "ws_a",
      folderHistory: [
        folder("/home/u/web/", "web"),
        folder("/home/u/Web", "Web"),
        ...["one", "two", "three", "four", "five", "six"].map((n) => folder(`/home/u/${n}`, n)),
      ],
    });
    await mountShell();
    act(() => h.app().actions.startNewProject());
    const recent = [...cover()!.querySelectorAll(".recent-folder b")].map((b) => b.textContent);
    expect(recent).toEqual(["Web", "one", "two", "three", "four", "five"]);
    fireEvent.click(button("Cancel"));
    expect(h.app().state.creatingProject).toBe(false);

    act(() => h.app().actions.startNewProject());
    await act(async () => fireEvent.click(cover()!.querySelector(".recent-folder")!));
    await settle();
    expect(h.app().state.projects.map((w) => [w.name, w.path])).toEqual([
      ["Web", "/home/u/Web"],
      ["web", "/home/u/web"],
    ]);
    expect(h.app().state.creatingProject).toBe(false);
  });
});

describe("saved boards", () => {
  const favorites = [
    template("tpl_a", "Crew", { agent: { agentId: "claude", mode: "all", permission: "full" } }),
    template("tpl_b", "Solo", { layout: { kind: "leaf" }, agent: { agentId: "none", mode: "all" }, folderName: "" }),
    template("tpl_c", "No folder", { folderPath: "" }),
  ];

  it.each([
    [{ agent: { agentId: "claude", mode: "all", permission: "full" }, layout: evenGrid(4) }, "Claude Code · 4 panes · Full access"],
    [{ agent: { agentId: "codex", mode: "first", permission: "ask" }, layout: { kind: "leaf" as const } }, "Codex · 1 pane"],
    [{ agent: { agentId: "none", mode: "all" }, layout: sideBySide(2) }, "Plain shell · 2 panes"],
  ])("favoriteMeta %#", (fields, meta) => {
    expect(favoriteMeta(fields)).toBe(meta);
  });

  it("shows the favourites that have a folder, with their folder and branch", async () => {
    storeState({ workspaces: [], templates: favorites });
    await mountShell();
    const cards = [...cover()!.querySelectorAll<HTMLElement>(".favorite-card")];
    expect(cards.map((c) => c.querySelector(".favorite-name")!.textContent)).toEqual(["Crew", "Solo"]);
    expect(cards[1].querySelector(".favorite-folder")!.textContent).toBe("tpl_b");
    expect(cards[0].querySelector(".favorite-branch")?.textContent).toBe("main");
    expect(cards[1].querySelector(".favorite-branch")).toBeNull();
    expect(cards[0].querySelector(".favorite-meta")!.textContent).toBe("Claude Code · 2 panes · Full access");
  });

  it("launches a favourite into a new project of its folder with one click", async () => {
    storeState({ workspaces: [], templates: favorites });
    await mountShell();
    fireEvent.click(cover()!.querySelector(".favorite-card")!);
    await settle();
    const ws = h.app().activeProject!;
    expect(ws).toMatchObject({ name: "Crew", path: "/home/u/tpl_a" });
    expect(projectTerminals(h.app().state, ws.id).map((t) => t.name)).toEqual(["Claude Code 1", "Claude Code 2"]);
    expect(h.app().state.layoutByProject[ws.id]).toEqual(sideBySide(2));
    expect(cover()).toBeNull();
  });

  it("renames in place: line breaks become blanks, Enter saves the trimmed name, Escape cancels, and no launch", async () => {
    storeState({ workspaces: [], templates: favorites });
    await mountShell();
    const card = () => cover()!.querySelector<HTMLElement>(".favorite-card")!;
    fireEvent.doubleClick(card().querySelector(".favorite-name")!);
    let field = within(card()).getByRole("textbox", { name: "Favorite name" }) as HTMLTextAreaElement;
    expect(field.maxLength).toBe(48);
    fireEvent.change(field, { target: { value: " Night\ncrew " } });
    expect(field.value).toBe(" Night crew ");
    fireEvent.pointerDown(field);
    fireEvent.click(field);
    fireEvent.keyDown(field, { key: "Enter" });
    expect(h.app().state.templates[0].name).toBe("Night crew");

    fireEvent.click(within(card()).getByRole("button", { name: "Rename" }));
    field = within(card()).getByRole("textbox", { name: "Favorite name" }) as HTMLTextAreaElement;
    fireEvent.change(field, { target: { value: "Other" } });
    fireEvent.keyDown(field, { key: "Escape" });
    expect(h.app().state.templates[0].name).toBe("Night crew");
    expect(h.app().state.projects).toEqual([]);
  });

  it("a click that began while renaming does not launch; Delete removes without launching", async () => {
    storeState({ workspaces: [], templates: favorites });
    await mountShell();
    const card = () => cover()!.querySelector<HTMLElement>(".favorite-card")!;
    fireEvent.doubleClick(card().querySelector(".favorite-name")!);
    const field = within(card()).getByRole("textbox", { name: "Favorite name" });
    fireEvent.pointerDown(card());
    fireEvent.blur(field);
    fireEvent.click(card());
    expect(h.app().state.projects).toEqual([]);
    fireEvent.click(within(card()).getByRole("button", { name: "Delete" }));
    expect(h.app().state.templates.map((t) => t.id)).toEqual(["tpl_b", "tpl_c"]);
    expect(h.app().state.projects).toEqual([]);
  });

  it("reorders by dragging one card onto another", async () => {
    storeState({ workspaces: [], templates: favorites });
    await mountShell();
    const cards = () => [...cover()!.querySelectorAll<HTMLElement>(".favorite-card")];
    const carried: Record<string, string> = {};
    const dataTransfer = {
      effectAllowed: "",
      dropEffect: "",
      setData: (type: string, value: string) => void (carried[type] = value),
      getData: (type: string) => carried[type] ?? "",
    };
    fireEvent.dragStart(cards()[1], { dataTransfer });
    fireEvent.dragOver(cards()[0], { dataTransfer });
    expect(cards()[0].classList.contains("drop-target")).toBe(true);
    fireEvent.drop(cards()[0], { dataTransfer });
    expect(h.app().state.templates.map((t) => t.id)).toEqual(["tpl_b", "tpl_a", "tpl_c"]);
    expect(cards().some((c) => c.classList.contains("drop-target"))).toBe(false);
  });
});

describe("the quick start", () => {
  it("offers agents and shells, marks the preferred one and a missing one, and starts a pane", async () => {
    found.claude = false;
    storeState({ workspaces: [project("ws_a", "web")], activeWorkspaceId: "ws_a" });
    await mountShell();
    const tiles = [...cover()!.querySelectorAll<HTMLElement>(".quick-tile")];
    expect(tiles.map((t) => t.querySelector(".quick-tile-name")!.textContent)).toEqual([
      "Claude Code",
      "Grok Build",
      "OpenCode",
      "Codex",
      "Gemini",
      "Aider",
      "AI machine",
      "zsh",
      "bash",
      "fish",
      "Plain shell",
    ]);
    expect(tiles.filter((t) => t.classList.contains("primary")).map((t) => t.textContent)).toEqual(["Grok Build"]);
    expect(tiles[0].textContent).toBe("Claude Code Not installed");
    expect(tiles[0].getAttribute("title")).toBe("Claude Code wasn't found on this machine — opening it shows how to install it");
    expect(cover()!.querySelector(".quick-hint")!.textContent).toBe(
      "Split a pane from its header to add more. Prefer to read the work as a conversation? Switch to Thread above, or press Ctrl K for everything else.",
    );

    fireEvent.click(tiles[0]);
    const [pane] = projectTerminals(h.app().state, "ws_a");
    expect(pane).toMatchObject({ name: "Claude Code 1", profileTag: "CLAUDE" });
    expect(pane.command).toMatch(/^claude --session-id /);
    expect(cover()).toBeNull();
  });

  it("is not shown for a project whose saved board has panes (that board is restored)", async () => {
    storeState({
      workspaces: [project("ws_a", "web")],
      activeWorkspaceId: "ws_a",
      workspaceBoards: {
        ws_a: {
          layout: sideBySide(2),
          terminals: [
            { name: "A", slotId: "slot_a" },
            { name: "B", slotId: "slot_b" },
          ],
        },
      },
    });
    await mountShell();
    expect(cover()).toBeNull();
    expect(projectTerminals(h.app().state, "ws_a").map((t) => t.slotId)).toEqual(["slot_a", "slot_b"]);
  });
});

describe("the board designer", () => {
  async function openDesigner(doc: Record<string, unknown> = {}) {
    storeState({ workspaces: [project("ws_a", "Web")], activeWorkspaceId: "ws_a", ...doc });
    await mountShell();
    fireEvent.click(button("Design a multi-pane board…"));
    return cover()!.querySelector<HTMLElement>(".board-designer")!;
  }
  const cells = () => [...cover()!.querySelectorAll<HTMLElement>(".canvas-cell")];

  it("opens on the remembered shape and goes back to the quick start on cancel", async () => {
    await openDesigner({ terminalSetup: { folderPath: "/x", folderName: "x", size: 3, shapeId: "focusRight", custom: false } });
    expect(cells()).toHaveLength(3);
    expect(within(cover()!).getByText("Sidecar · 3 terminals")).toBeTruthy();
    fireEvent.click(button("Cancel"));
    expect(cover()!.querySelector(".quick-start")).not.toBeNull();
  });

  it("Quad copies the first engine, Save as favorite names it, and Open board lays out four panes", async () => {
    const designer = await openDesigner();
    expect(within(designer).getByText("/home/u/Web")).toBeTruthy();
    fireEvent.click(cells()[0].querySelector(".canvas-cell-label")!);
    fireEvent.click([...document.querySelectorAll<HTMLElement>(".engine-row")].find((r) => r.textContent?.startsWith("fish"))!);
    fireEvent.click(preset("Split"));
    fireEvent.click(preset("Quad"));
    expect(cells().map((c) => c.querySelector(".canvas-cell-sub")!.textContent)).toEqual(["fish", "fish", "fish", "fish"]);

    fireEvent.click(within(designer).getByRole("radio", { name: /Hybrid workspace/ }));
    expect(within(designer).getByText("AI machine connected")).toBeTruthy();
    fireEvent.click(within(designer).getByRole("radio", { name: /Local only/ }));
    expect(within(designer).getByText("This PC only")).toBeTruthy();

    fireEvent.click(within(designer).getByRole("checkbox", { name: "Save as favorite" }));
    const name = within(designer).getByRole("textbox", { name: "Favorite name" }) as HTMLInputElement;
    expect(name.value).toBe("Web · The Quad");
    expect(name.placeholder).toBe("Web · The Quad");
    fireEvent.click(within(designer).getByRole("button", { name: "Open board" }));

    const state = h.app().state;
    expect(projectTerminals(state, "ws_a").map((t) => [t.name, t.shell])).toEqual([1, 2, 3, 4].map((n) => [`fish ${n}`, "/usr/bin/fish"]));
    expect(layoutSignature(state.layoutByProject.ws_a)).toBe(layoutSignature(evenGrid(4)));
    expect(state.templates.map((t) => t.name)).toEqual(["Web · The Quad"]);
    expect(state.terminalSetup).toEqual({ folderPath: "/home/u/Web", folderName: "Web", size: 4, shapeId: "even", custom: false });
    expect(cover()).toBeNull();
  });

  it("split and remove make a custom board; with one pane left there is nothing to remove", async () => {
    const designer = await openDesigner();
    fireEvent.click(preset("Split"));
    fireEvent.click(within(cells()[1]).getByRole("button", { name: "Split down" }));
    expect(cells()).toHaveLength(3);
    expect(preset("Custom").classList.contains("on")).toBe(true);
    expect(cover()!.querySelectorAll(".preset-tile.on")).toHaveLength(1);
    expect(within(designer).getByText("3-Pane Board · 3 terminals")).toBeTruthy();
    for (let left = 3; left > 1; left--) fireEvent.click(within(cells()[0]).getByRole("button", { name: "Remove pane" }));
    expect(cells()).toHaveLength(1);
    expect(within(designer).queryByRole("button", { name: "Remove pane" })).toBeNull();
    fireEvent.click(within(designer).getByRole("button", { name: "Open board" }));
    expect(h.app().state.terminalSetup).toEqual({
      folderPath: "/home/u/Web",
      folderName: "Web",
      size: 2,
      shapeId: "even",
      custom: true,
      layout: { kind: "leaf" },
    });
  });

  it("a seam drag resizes the panes from the tree at pointer-down and makes the board custom", async () => {
    const designer = await openDesigner();
    fireEvent.click(preset("Split"));
    const canvas = designer.querySelector<HTMLElement>(".board-canvas")!;
    canvas.getBoundingClientRect = () => ({
      left: 0,
      top: 0,
      right: 1000,
      bottom: 400,
      width: 1000,
      height: 400,
      x: 0,
      y: 0,
      toJSON: () => ({}),
    });
    const seam = canvas.querySelector<HTMLElement>('[data-seam="root-c0"]')!;
    expect(seam.getAttribute("aria-orientation")).toBe("vertical");
    fireEvent.pointerDown(seam, { button: 0, clientX: 500, clientY: 100, pointerId: 1 });
    expect(document.documentElement.classList.contains("is-col-resizing")).toBe(true);
    fireEvent.pointerMove(window, { clientX: 550, clientY: 100, pointerId: 1 });
    fireEvent.pointerMove(window, { clientX: 600, clientY: 100, pointerId: 1 });
    expect(cells().map((c) => c.style.width)).toEqual(["60%", "40%"]);
    // Far past the edge the shrinking pane stops at 8 %.
    fireEvent.pointerMove(window, { clientX: 5000, clientY: 100, pointerId: 1 });
    expect(cells().map((c) => parseFloat(c.style.width))).toEqual([92, expect.closeTo(8, 6)]);
    fireEvent.pointerUp(window, { pointerId: 1 });
    expect(document.documentElement.classList.contains("is-col-resizing")).toBe(false);
    fireEvent.pointerMove(window, { clientX: 100, clientY: 100, pointerId: 1 });
    expect(parseFloat(cells()[0].style.width)).toBe(92);
    expect(preset("Custom").classList.contains("on")).toBe(true);
    expect(preset("Split").classList.contains("on")).toBe(false);
  });

  it("cannot open a board for a project without a folder path", async () => {
    storeState({ workspaces: [project("ws_a", "Web", "  ")], activeWorkspaceId: "ws_a" });
    await mountShell();
    fireEvent.click(button("Design a multi-pane board…"));
    expect((within(cover()!).getByRole("button", { name: "Open board" }) as HTMLButtonElement).disabled).toBe(true);
  });
});
