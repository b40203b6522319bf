import { evenGrid, layoutSignature, leaf, leafCount, makeSplit } from "../terminals/model/layout";
import type { AppAction } from "./actions";
import { appReducer } from "./reducer";
import { appState, boardState, pane, project } from "./test/fixtures";
import type { AppState } from "./types";

const AT = "2026-03-04T05:06:07.000Z";
const run = (state: AppState, ...actions: AppAction[]) => actions.reduce(appReducer, state);

describe("actions that change nothing return the same state", () => {
  const base = boardState(["a", "b"], { unreadTerminalCompletions: {} });
  it.each<AppAction>([
    { type: "REMOVE_TERMINAL", id: "zz" },
    { type: "SPLIT_TERMINAL", key: "w", fromId: "zz", dir: "col", terminal: pane("n", "w") },
    { type: "SPLIT_TERMINAL", key: "v", fromId: "a", dir: "col", terminal: pane("n", "v") },
    { type: "SWITCH_TERMINAL_AGENT", oldId: "zz", newId: "n", at: AT },
    { type: "SET_TERMINAL_STATUS", id: "zz", status: "exited", appVisible: true },
    { type: "SET_TERMINAL_BUSY", id: "zz", busy: true, appVisible: true },
    { type: "SET_TERMINAL_BUSY", id: "a", busy: false, appVisible: true },
    { type: "SET_TERMINAL_SESSION", id: "zz", command: "claude", agentSessionId: "x" },
    { type: "SWAP_TERMINALS", idA: "a", idB: "zz" },
    { type: "SWAP_TERMINALS", idA: "a", idB: "a" },
    { type: "SET_CODE_MODEL", id: "zz", command: "halvex://code-agent" },
    { type: "SET_CODE_MODEL", id: "a", command: "halvex://code-agent" },
    { type: "RENAME_TERMINAL", id: "zz", name: "x" },
    { type: "CLEAR_PENDING", id: "zz" },
    { type: "SET_LANE", id: "zz", patch: { phase: "ready" } },
    { type: "MARK_VISIBLE_TERMINAL_COMPLETIONS_READ" },
    { type: "REMOVE_PROJECT", id: "zz" },
    { type: "REORDER_PROJECT", fromId: "w", toId: "w" },
    { type: "REORDER_PROJECT", fromId: "w", toId: "zz" },
    { type: "SET_ACTIVE_PROJECT", id: "zz", at: AT },
    { type: "RENAME_FOLDER", path: "/x", name: "  " },
    { type: "REMOVE_TEMPLATE", id: "zz" },
    { type: "CANCEL_NEW_PROJECT" },
    { type: "SET_VIEW", view: "workspace" },
    { type: "UNKNOWN" } as unknown as AppAction,
  ])("%j", (action) => {
    expect(appReducer(base, action)).toBe(base);
  });

  it("copies the mark map only when a key is removed", () => {
    const s = boardState(["a"], { unreadTerminalCompletions: { b: true } });
    const out = appReducer(s, { type: "MARK_VISIBLE_TERMINAL_COMPLETIONS_READ" });
    expect(out).toBe(s);
  });
});

describe("workspaces", () => {
  it("adds a project first and opens it", () => {
    const s = appState({ projects: [project("a")], activeProjectId: "a", view: "dashboard", creatingProject: true });
    const out = appReducer(s, { type: "ADD_PROJECT", project: project("b") });
    expect(out.projects.map((w) => w.id)).toEqual(["b", "a"]);
    expect(out).toMatchObject({ activeProjectId: "b", view: "workspace", creatingProject: false });
  });

  it("removes a project with its panes, lanes, marks, layout and saved board", () => {
    const s = boardState(["a", "b"], {
      terminals: [pane("a", "w"), pane("b", "w"), pane("c", "v")],
      laneByTerminal: {
        a: { laneId: "l", worktreePath: null, phase: "ready" },
        c: { laneId: null, worktreePath: null, phase: "disabled" },
      },
      unreadTerminalCompletions: { a: true, c: true },
      maximizedByProject: { w: "a" },
      layoutByProject: { w: evenGrid(2), v: leaf() },
      activeTerminalByProject: { w: "a", v: "c" },
      projectBoards: { w: { layout: evenGrid(2), terminals: [] }, v: { layout: leaf(), terminals: [] } },
    });
    const out = appReducer(s, { type: "REMOVE_PROJECT", id: "w" });
    expect(out.projects.map((w) => w.id)).toEqual(["v"]);
    expect(out.activeProjectId).toBe("v");
    expect(out.terminals.map((t) => t.id)).toEqual(["c"]);
    expect(Object.keys(out.laneByTerminal)).toEqual(["c"]);
    expect(out.unreadTerminalCompletions).toEqual({ c: true });
    expect(out.maximizedByProject).toEqual({});
    expect(Object.keys(out.layoutByProject)).toEqual(["v"]);
    expect(Object.keys(out.projectBoards)).toEqual(["v"]);
  });

  it("keeps another active project when an inactive one goes, and none when the last goes", () => {
    const s = appState({ projects: [project("a"), project("b")], activeProjectId: "a" });
    expect(appReducer(s, { type: "REMOVE_PROJECT", id: "b" }).activeProjectId).toBe("a");
    expect(run(s, { type: "REMOVE_PROJECT", id: "a" }, { type: "REMOVE_PROJECT", id: "b" }).activeProjectId).toBeNull();
  });

  it.each([
    ["a", "c", ["b", "c", "a"]],
    ["c", "a", ["c", "a", "b"]],
    ["b", "c", ["a", "c", "b"]],
  ])("reorders %s to the place of %s", (from, to, order) => {
    const s = appState({ projects: ["a", "b", "c"].map((id) => project(id)) });
    expect(appReducer(s, { type: "REORDER_PROJECT", fromId: from, toId: to }).projects.map((w) => w.id)).toEqual(order);
  });

  it("renames and patches", () => {
    const s = appState({ projects: [project("a")] });
    const out = run(
      s,
      { type: "RENAME_PROJECT", id: "a", name: "New" },
      { type: "PATCH_PROJECT", id: "a", patch: { checkCommand: "npm test" } },
    );
    expect(out.projects[0]).toMatchObject({ name: "New", nameCustom: true, checkCommand: "npm test" });
  });

  it("activating a project opens it, stamps it and drops its marks", () => {
    const s = boardState(["a"], {
      activeProjectId: "v",
      view: "dashboard",
      creatingProject: true,
      unreadTerminalCompletions: { a: true },
    });
    const out = appReducer(s, { type: "SET_ACTIVE_PROJECT", id: "w", at: AT });
    expect(out).toMatchObject({ activeProjectId: "w", view: "workspace", creatingProject: false, unreadTerminalCompletions: {} });
    expect(out.projects[0].lastOpenedAt).toBe(AT);
  });

  it("opens and closes the new-project screen", () => {
    const s = appState({ view: "settings" });
    const open = appReducer(s, { type: "START_NEW_PROJECT" });
    expect(open).toMatchObject({ creatingProject: true, view: "workspace" });
    expect(appReducer(open, { type: "CANCEL_NEW_PROJECT" }).creatingProject).toBe(false);
  });
});

describe("panes and layouts", () => {
  it("adding a pane replaces a reshaped layout with the even grid and saves the board", () => {
    const reshaped = makeSplit("row", [leaf(), leaf()], [0.3, 0.7]);
    const s = boardState(["a", "b"], { layoutByProject: { w: reshaped } });
    const out = appReducer(s, {
      type: "ADD_TERMINAL",
      terminal: pane("c", "w", { command: "claude --session-id x", pendingCommand: undefined }),
    });
    expect(out.layoutByProject.w).toEqual(evenGrid(3));
    expect(out.activeTerminalByProject.w).toBe("c");
    expect(out.projectBoards.w.terminals.map((t) => t.name)).toEqual(["Terminal a", "Terminal b", "Terminal c"]);
    expect(out.projectBoards.w.terminals[2].command).toBe("claude --session-id x");
  });

  it("splits the source's leaf in the current layout and inserts after it", () => {
    const s = boardState(["a", "b"], {
      terminals: [pane("a", "w"), pane("x", "v"), pane("b", "w")],
      layoutByProject: { w: makeSplit("col", [leaf(), leaf()]) },
    });
    const out = appReducer(s, { type: "SPLIT_TERMINAL", key: "w", fromId: "a", dir: "row", terminal: pane("n", "w") });
    expect(out.terminals.map((t) => t.id)).toEqual(["a", "n", "x", "b"]);
    expect(layoutSignature(out.layoutByProject.w)).toBe("col(row(L,L),L)");
    expect(out.activeTerminalByProject.w).toBe("n");
    expect(out.projectBoards.w.terminals).toHaveLength(3);
  });

  it("splits from the even grid when the stored layout does not fit", () => {
    const s = boardState(["a", "b", "c"], { layoutByProject: { w: makeSplit("col", [leaf(), leaf()]) } });
    const out = appReducer(s, { type: "SPLIT_TERMINAL", key: "w", fromId: "c", dir: "col", terminal: pane("n", "w") });
    expect(layoutSignature(out.layoutByProject.w)).toBe("col(row(L,L),col(L,L))");
  });

  it("removing the focused, maximised pane focuses the first remaining one and restores the board", () => {
    const s = boardState(["a", "b", "c"], {
      activeTerminalByProject: { w: "a" },
      maximizedByProject: { w: "a" },
      layoutByProject: { w: evenGrid(3) },
      laneByTerminal: { a: { laneId: "l", worktreePath: "/wt", phase: "ready" } },
      unreadTerminalCompletions: { a: true },
    });
    const out = appReducer(s, { type: "REMOVE_TERMINAL", id: "a" });
    expect(out.activeTerminalByProject.w).toBe("b");
    expect(out.maximizedByProject).toEqual({});
    expect(leafCount(out.layoutByProject.w)).toBe(2);
    expect(out.laneByTerminal).toEqual({});
    expect(out.unreadTerminalCompletions).toEqual({});
    const empty = run(out, { type: "REMOVE_TERMINAL", id: "b" }, { type: "REMOVE_TERMINAL", id: "c" });
    expect(empty.layoutByProject).not.toHaveProperty("w");
    expect(empty.projectBoards).not.toHaveProperty("w");
    expect(empty.activeTerminalByProject).not.toHaveProperty("w");
  });

  it("removes a leaf from the even grid when the stored layout does not fit", () => {
    const s = boardState(["a", "b", "c"], { layoutByProject: { w: leaf() } });
    const out = appReducer(s, { type: "REMOVE_TERMINAL", id: "b" });
    expect(layoutSignature(out.layoutByProject.w)).toBe("col(L,L)");
  });

  it("switching a pane's agent gives it a new id and moves focus and maximise", () => {
    const s = boardState(["a", "b"], {
      terminals: [
        pane("a", "w", {
          command: "claude --session-id s1",
          pendingCommand: "x",
          status: "exited",
          exitCode: 2,
          busy: true,
          profileTag: "CLAUDE",
        }),
        pane("b", "w"),
      ],
      activeTerminalByProject: { w: "a" },
      maximizedByProject: { w: "a" },
      unreadTerminalCompletions: { a: true },
    });
    const out = appReducer(s, { type: "SWITCH_TERMINAL_AGENT", oldId: "a", newId: "a2", command: "codex", profileTag: "CODEX", at: AT });
    const t = out.terminals[0];
    expect(t).toMatchObject({
      id: "a2",
      slotId: "slot_a",
      command: "codex",
      profileTag: "CODEX",
      status: "idle",
      exitCode: null,
      createdAt: AT,
    });
    expect(t.pendingCommand).toBeUndefined();
    expect(t.agentSessionId).toBeUndefined();
    expect(t.busy).toBeUndefined();
    expect(out.activeTerminalByProject.w).toBe("a2");
    expect(out.maximizedByProject.w).toBe("a2");
    expect(out.unreadTerminalCompletions).toEqual({});
    expect(out.projectBoards.w.terminals[0].command).toBe("codex");
  });

  it.each([
    ["New name", { name: "New name", nameCustom: true }],
    ["", { name: "Old", nameCustom: undefined }],
  ])("renaming to %j", (name, expected) => {
    const s = boardState([], { terminals: [pane("a", "w", { name: "Old", nameCustom: true })] });
    const t = appReducer(s, { type: "RENAME_TERMINAL", id: "a", name }).terminals[0];
    expect(t.name).toBe(expected.name);
    expect(t.nameCustom).toBe(expected.nameCustom);
  });

  it("swaps two panes and keeps the tree", () => {
    const tree = makeSplit("col", [leaf(), leaf()], [0.7, 0.3]);
    const s = boardState(["a", "b"], { layoutByProject: { w: tree } });
    const out = appReducer(s, { type: "SWAP_TERMINALS", idA: "a", idB: "b" });
    expect(out.terminals.map((t) => t.id)).toEqual(["b", "a"]);
    expect(out.layoutByProject.w).toBe(tree);
    expect(out.projectBoards.w.terminals.map((t) => t.name)).toEqual(["Terminal b", "Terminal a"]);
  });

  it("sets a code-agent pane's model only", () => {
    const s = boardState([], { terminals: [pane("a", "w", { command: "halvex://code-agent --model x" })] });
    expect(appReducer(s, { type: "SET_CODE_MODEL", id: "a", command: "halvex://code-agent --model y" }).terminals[0].command).toBe(
      "halvex://code-agent --model y",
    );
  });

  it("stores a confirmed session on the command or the pending command", () => {
    const s = boardState([], {
      terminals: [
        pane("a", "w", { command: "claude --resume s", resolvingSession: true, agentSessionId: "s" }),
        pane("b", "w", { pendingCommand: "claude", resolvingSession: true }),
      ],
    });
    const out = run(
      s,
      { type: "SET_TERMINAL_SESSION", id: "a", command: "claude --resume s", agentSessionId: "s" },
      { type: "SET_TERMINAL_SESSION", id: "b", command: "claude --session-id n", agentSessionId: "n" },
    );
    expect(out.terminals[0]).toMatchObject({ command: "claude --resume s", agentSessionId: "s" });
    expect(out.terminals[0].resolvingSession).toBeUndefined();
    expect(out.terminals[1]).toMatchObject({ pendingCommand: "claude --session-id n", agentSessionId: "n" });
    expect(out.terminals[1].command).toBeUndefined();
  });

  it.each([
    ["codex --yolo", "CODEX"],
    ["my-tool", "OLD"],
  ])("CLEAR_PENDING runs %j with tag %s", (cmd, tag) => {
    const s = boardState([], { terminals: [pane("a", "w", { pendingCommand: cmd, profileTag: "OLD" })] });
    const t = appReducer(s, { type: "CLEAR_PENDING", id: "a" }).terminals[0];
    expect(t).toMatchObject({ command: cmd, profileTag: tag });
    expect(t.pendingCommand).toBeUndefined();
  });

  it("sets and clears layouts with the saved board following", () => {
    const s = boardState(["a", "b"]);
    const tree = makeSplit("row", [leaf(), leaf()]);
    const set = appReducer(s, { type: "SET_LAYOUT", key: "w", layout: tree });
    expect(set.projectBoards.w.layout).toBe(tree);
    const cleared = appReducer(set, { type: "SET_LAYOUT", key: "w", layout: null });
    expect(cleared.layoutByProject).not.toHaveProperty("w");
    expect(cleared.projectBoards.w.layout).toEqual(evenGrid(2));
  });

  it("a lane starts as provisioning and takes patches", () => {
    const s = boardState(["a"]);
    const out = run(
      s,
      { type: "SET_LANE", id: "a", patch: { laneId: "l1" } },
      { type: "SET_LANE", id: "a", patch: { phase: "ready", changed: 3 } },
    );
    expect(out.laneByTerminal.a).toEqual({ laneId: "l1", worktreePath: null, phase: "ready", changed: 3 });
  });

  it("status and busy changes never rewrite the saved board", () => {
    const s = run(boardState([]), { type: "ADD_TERMINAL", terminal: pane("a", "w") });
    const out = run(
      s,
      { type: "SET_TERMINAL_STATUS", id: "a", status: "running", appVisible: true },
      { type: "SET_TERMINAL_BUSY", id: "a", busy: true, appVisible: true },
    );
    expect(out.projectBoards).toBe(s.projectBoards);
  });
});

describe("completion marks", () => {
  const finish = (appVisible: boolean, fields: Partial<AppState> = {}) =>
    run(
      boardState(["a", "b"], fields),
      { type: "SET_TERMINAL_BUSY", id: "a", busy: true, appVisible },
      { type: "SET_TERMINAL_BUSY", id: "a", busy: false, appVisible },
    ).unreadTerminalCompletions;

  it.each<[string, boolean, Partial<AppState>, Record<string, true>]>([
    ["seen in Code mode on the active project", true, {}, {}],
    ["window unfocused", false, {}, { a: true }],
    ["another view", true, { view: "dashboard" }, { a: true }],
    ["new-project screen open", true, { creatingProject: true }, { a: true }],
    ["another project active", true, { activeProjectId: "v" }, { a: true }],
    ["another pane maximised", true, { maximizedByProject: { w: "b" } }, { a: true }],
    ["this pane maximised", true, { maximizedByProject: { w: "a" } }, {}],
  ])("busy to idle, %s", (_label, visible, fields, marks) => {
    expect(finish(visible, fields)).toEqual(marks);
  });

  it("marks a pane that finished in another mode", () => {
    const s = boardState(["a"]);
    const out = run(
      { ...s, settings: { ...s.settings, appMode: "agents" } },
      { type: "SET_TERMINAL_STATUS", id: "a", status: "exited", exitCode: 0, appVisible: true },
    );
    expect(out.unreadTerminalCompletions).toEqual({ a: true });
  });

  it("an unfocused finish is marked, and focusing later on that project drops it", () => {
    const marked = run(boardState(["a"]), { type: "SET_TERMINAL_STATUS", id: "a", status: "exited", exitCode: 0, appVisible: false });
    expect(marked.unreadTerminalCompletions).toEqual({ a: true });
    expect(appReducer(marked, { type: "MARK_VISIBLE_TERMINAL_COMPLETIONS_READ" }).unreadTerminalCompletions).toEqual({});
  });

  it("a second exited status does not mark a seen pane again", () => {
    const seen = run(boardState(["a"]), { type: "SET_TERMINAL_STATUS", id: "a", status: "exited", exitCode: 0, appVisible: true });
    const again = appReducer(seen, { type: "SET_TERMINAL_STATUS", id: "a", status: "exited", exitCode: 0, appVisible: false });
    expect(again.unreadTerminalCompletions).toEqual({});
  });

  it("an ended pane stops being busy and keeps its exit code", () => {
    const s = run(boardState(["a"]), { type: "SET_TERMINAL_BUSY", id: "a", busy: true, appVisible: true });
    const t = appReducer(s, { type: "SET_TERMINAL_STATUS", id: "a", status: "failed", exitCode: 3, appVisible: true }).terminals[0];
    expect(t).toMatchObject({ status: "failed", exitCode: 3 });
    expect(t.busy).toBeUndefined();
    const running = appReducer(s, { type: "SET_TERMINAL_STATUS", id: "a", status: "running", appVisible: true }).terminals[0];
    expect(running.busy).toBe(true);
    expect(running.exitCode).toBeNull();
  });

  it("marking visible panes read with a maximised pane drops only its mark", () => {
    const s = boardState(["a", "b"], { maximizedByProject: { w: "a" }, unreadTerminalCompletions: { a: true, b: true } });
    expect(appReducer(s, { type: "MARK_VISIBLE_TERMINAL_COMPLETIONS_READ" }).unreadTerminalCompletions).toEqual({ b: true });
  });

  it.each<[string, Partial<AppState>]>([
    ["another view", { view: "inbox" }],
    ["new-project screen", { creatingProject: true }],
    ["no active project", { activeProjectId: null }],
  ])("keeps marks with %s", (_label, fields) => {
    const s = boardState(["a"], { unreadTerminalCompletions: { a: true }, ...fields });
    expect(appReducer(s, { type: "MARK_VISIBLE_TERMINAL_COMPLETIONS_READ" })).toBe(s);
  });

  it("focusing, maximising and restoring drop the marks of the panes that come into view", () => {
    const s = boardState(["a", "b", "c"], { unreadTerminalCompletions: { a: true, b: true, c: true } });
    expect(appReducer(s, { type: "SET_ACTIVE_TERMINAL", projectId: "w", terminalId: "a" }).unreadTerminalCompletions).toEqual({
      b: true,
      c: true,
    });
    const max = appReducer(s, { type: "SET_MAXIMIZED", key: "w", id: "b" });
    expect(max.unreadTerminalCompletions).toEqual({ a: true, c: true });
    expect(max.maximizedByProject.w).toBe("b");
    const restored = appReducer(max, { type: "SET_MAXIMIZED", key: "w", id: null });
    expect(restored.unreadTerminalCompletions).toEqual({});
    expect(restored.maximizedByProject).toEqual({});
  });

  it("switching to the workspace view drops the visible marks", () => {
    const s = boardState(["a"], { view: "dashboard", unreadTerminalCompletions: { a: true } });
    expect(appReducer(s, { type: "SET_VIEW", view: "workspace" })).toMatchObject({ view: "workspace", unreadTerminalCompletions: {} });
    expect(appReducer(s, { type: "SET_VIEW", view: "inbox" }).unreadTerminalCompletions).toEqual({ a: true });
  });
});

describe("folders, templates, recents, settings", () => {
  it("counts a known folder's use and keeps its name", () => {
    const s = appState({
      folderHistory: [
        { path: "/b", name: "b", pinned: false, useCount: 1, lastUsedAt: "" },
        { path: "/a", name: "Mine", pinned: true, useCount: 2, lastUsedAt: "" },
      ],
    });
    const out = appReducer(s, { type: "UPSERT_FOLDER", path: "/a", name: "a", at: AT });
    expect(out.folderHistory.map((f) => [f.path, f.name, f.useCount, f.pinned])).toEqual([
      ["/a", "Mine", 3, true],
      ["/b", "b", 1, false],
    ]);
    const added = appReducer(out, { type: "UPSERT_FOLDER", path: "/c", name: "c", at: AT });
    expect(out.folderHistory[0].lastUsedAt).toBe(AT);
    expect(added.folderHistory[0]).toMatchObject({ path: "/c", name: "c", useCount: 1, pinned: false, lastUsedAt: AT });
  });

  it("pins, renames and removes folders", () => {
    const s = appState({ folderHistory: [{ path: "/a", name: "a", pinned: false, useCount: 1, lastUsedAt: "" }] });
    const out = run(s, { type: "PIN_FOLDER", path: "/a", pinned: true }, { type: "RENAME_FOLDER", path: "/a", name: "  Alpha " });
    expect(out.folderHistory[0]).toMatchObject({ pinned: true, name: "Alpha" });
    expect(appReducer(out, { type: "REMOVE_FOLDER", path: "/a" }).folderHistory).toEqual([]);
  });

  const tpl = (id: string, name: string) => ({
    id,
    name,
    layout: leaf(),
    agent: { agentId: "claude", mode: "all" },
    folderPath: "/p",
    folderName: "p",
    createdAt: "",
  });

  it("a template with an existing name replaces it and comes first; at most 30 stay", () => {
    const s = appState({ templates: [tpl("1", "A"), tpl("2", "B")] });
    expect(appReducer(s, { type: "ADD_TEMPLATE", template: tpl("3", "B") }).templates.map((t) => t.id)).toEqual(["3", "1"]);
    const many = appState({ templates: Array.from({ length: 30 }, (_, i) => tpl(`t${i}`, `n${i}`)) });
    const out = appReducer(many, { type: "ADD_TEMPLATE", template: tpl("new", "new") });
    expect(out.templates).toHaveLength(30);
    expect(out.templates[0].id).toBe("new");
    expect(out.templates.at(-1)!.id).toBe("t28");
  });

  it("renames, reorders and removes templates", () => {
    const s = appState({ templates: [tpl("1", "A"), tpl("2", "B"), tpl("3", "C")] });
    const out = run(
      s,
      { type: "RENAME_TEMPLATE", id: "2", name: " b " },
      { type: "REORDER_TEMPLATE", fromId: "3", toId: "1" },
      { type: "REMOVE_TEMPLATE", id: "1" },
    );
    expect(out.templates.map((t) => [t.id, t.name])).toEqual([
      ["3", "C"],
      ["2", " b "],
    ]);
  });

  it("keeps six recent setups, newest first, one per id", () => {
    const recent = (id: string) => ({
      id,
      folderPath: "/p",
      folderName: "p",
      layout: leaf(),
      agent: { agentId: "claude", mode: "all" },
      usedAt: "",
    });
    const s = appState({ recentSetups: ["a", "b", "c", "d", "e", "f"].map(recent) });
    expect(appReducer(s, { type: "UPSERT_RECENT", setup: recent("c") }).recentSetups.map((r) => r.id)).toEqual([
      "c",
      "a",
      "b",
      "d",
      "e",
      "f",
    ]);
    expect(appReducer(s, { type: "UPSERT_RECENT", setup: recent("g") }).recentSetups.map((r) => r.id)).toEqual([
      "g",
      "a",
      "b",
      "c",
      "d",
      "e",
    ]);
  });

  it("lays settings patches over the settings, saves the designer shape and toggles the rail", () => {
    const s = appState();
    const out = run(
      s,
      { type: "UPDATE_SETTINGS", patch: { terminalFontSize: 18 } },
      { type: "SAVE_TERMINAL_SETUP", setup: { folderPath: "/p", folderName: "p", size: 4, shapeId: "even", custom: false } },
      { type: "TOGGLE_SIDEBAR" },
    );
    expect(out.settings.terminalFontSize).toBe(18);
    expect(out.settings.theme).toBe("ember");
    expect(out.terminalSetup?.size).toBe(4);
    expect(out.sidebarCollapsed).toBe(true);
  });
});
