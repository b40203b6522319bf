import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../../platform/fake-bridge";
import { appReducer, createAppActions, NO_PROJECT_KEY, projectTerminals, type AppState, type BoardTemplate } from "../../state";
import { appState, pane, project } from "../../state/test/fixtures";
import { resetModelProxyForTests } from "../../workflows/commands/modelProxy";
import { newMachine } from "../../workflows/model/machines";
import { evenGrid, leaf, makeSplit, sideBySide, type LayoutNode } from "../model/layout";
import { boardMachine, favoriteLaunch, launchBoard, startSinglePane, type BoardLaunch } from "./boardLaunch";

const UUID = "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";
const NO_MACHINE = { endpoint: "", model: "" };

/** The real store without React: the reducer and the named actions over a plain variable. */
function store(initial: AppState) {
  let state = initial;
  const actions = createAppActions(
    (a) => {
      state = appReducer(state, a);
    },
    () => state,
  );
  return { actions, get: () => state };
}

let bridge: FakeBridge;
beforeEach(() => {
  resetModelProxyForTests();
  bridge = installFakeBridge({ relay_register_workspace: () => null });
});
afterEach(() => bridge.uninstall());

const launch = (fields: Partial<BoardLaunch>): BoardLaunch => ({
  folderPath: "/home/u/web",
  folderName: "web",
  compute: "local",
  layout: evenGrid(4),
  agent: { agentId: "claude", mode: "all" },
  ...fields,
});

function run(s: ReturnType<typeof store>, l: BoardLaunch, connecting = false, machine = NO_MACHINE) {
  launchBoard(l, { state: s.get(), actions: s.actions, machine, connecting });
}

describe("a designed board", () => {
  it("adds one pane per leaf with its own engine, sets the tree and focuses the first pane", () => {
    const s = store(appState({ projects: [project("w")], activeProjectId: "w" }));
    const tree = makeSplit("col", [leaf(), makeSplit("row", [leaf(), leaf()])]);
    run(
      s,
      launch({
        layout: tree,
        paneEngines: [{ id: "claude", model: "sonnet", permission: "edits" }, { id: "bash" }],
        setup: { size: 3, shapeId: "focusLeft", custom: false },
      }),
    );
    const panes = projectTerminals(s.get(), "w");
    expect(panes.map((t) => [t.name, t.profileTag, t.shell])).toEqual([
      ["Claude Code 1", "CLAUDE", undefined],
      ["bash 2", "Bash", "/bin/bash"],
      // Fewer engines than leaves: the rest are plain shells.
      ["Plain shell 3", undefined, undefined],
    ]);
    expect(panes[0].command).toMatch(new RegExp(`^claude --session-id ${UUID} --model sonnet --permission-mode acceptEdits$`));
    expect(panes[1].command).toBeUndefined();
    expect(s.get().layoutByProject.w).toEqual(tree);
    expect(s.get().activeTerminalByProject.w).toBe(panes[0].id);
    expect(s.get().projectBoards.w.terminals).toHaveLength(3);
    expect(s.get().terminalSetup).toEqual({ folderPath: "/home/u/web", folderName: "web", size: 3, shapeId: "focusLeft", custom: false });
    expect(s.get().recentSetups).toMatchObject([
      { folderPath: "/home/u/web", folderName: "web", layout: tree, agent: { agentId: "claude", mode: "all" } },
    ]);
    expect(s.get().templates).toEqual([]);
  });

  it("remembers a custom tree with the shape, and saves the favourite", () => {
    const s = store(appState({ projects: [project("w")], activeProjectId: "w" }));
    const tree = sideBySide(3);
    run(
      s,
      launch({
        layout: tree,
        paneEngines: [{ id: "bash" }, { id: "bash" }, { id: "bash" }],
        setup: { size: 2, shapeId: "even", custom: true },
        saveTemplate: { name: "Web · 3-Pane Board" },
      }),
    );
    expect(s.get().terminalSetup).toEqual({
      folderPath: "/home/u/web",
      folderName: "web",
      size: 2,
      shapeId: "even",
      custom: true,
      layout: tree,
    });
    expect(s.get().templates).toMatchObject([
      { name: "Web · 3-Pane Board", layout: tree, folderPath: "/home/u/web", folderName: "web", agent: { agentId: "claude", mode: "all" } },
    ]);
    expect(s.get().templates[0].id).toMatch(/^tpl_/);
  });

  it("a code-agent engine without an AI machine becomes a plain shell; with one it runs the built-in agent", () => {
    const s = store(appState({ projects: [project("w")], activeProjectId: "w" }));
    run(s, launch({ layout: sideBySide(2), paneEngines: [{ id: "localaider" }, { id: "localaider", permission: "full" }] }));
    expect(projectTerminals(s.get(), "w").map((t) => t.command)).toEqual([undefined, undefined]);
    const t = store(appState({ projects: [project("w")], activeProjectId: "w" }));
    run(t, launch({ layout: sideBySide(2), paneEngines: [{ id: "localaider" }, { id: "localaider", permission: "full" }] }), false, {
      endpoint: "http://10.0.0.5:8080",
      model: "qwen",
    });
    expect(projectTerminals(t.get(), "w").map((x) => [x.command, x.profileTag])).toEqual([
      ["halvex://code-agent", "LOCAL"],
      ["halvex://code-agent --full", "LOCAL"],
    ]);
  });
});

describe("a favourite's agent modes", () => {
  const tree = sideBySide(3);
  it.each([
    [
      "all",
      [
        ["Claude Code 1", "run", "CLAUDE"],
        ["Claude Code 2", "run", "CLAUDE"],
        ["Claude Code 3", "run", "CLAUDE"],
      ],
    ],
    [
      "first",
      [
        ["Claude Code 1", "run", "CLAUDE"],
        ["Terminal 2", "none", undefined],
        ["Terminal 3", "none", undefined],
      ],
    ],
    [
      "armed",
      [
        ["Claude Code 1", "pending", undefined],
        ["Claude Code 2", "pending", undefined],
        ["Claude Code 3", "pending", undefined],
      ],
    ],
  ])("mode %s", (mode, want) => {
    const s = store(appState({ projects: [project("w")], activeProjectId: "w" }));
    run(s, launch({ layout: tree, agent: { agentId: "claude", mode, model: "opus" } }));
    const panes = projectTerminals(s.get(), "w");
    expect(panes.map((t) => [t.name, t.command ? "run" : t.pendingCommand ? "pending" : "none", t.profileTag])).toEqual(want);
    for (const t of panes) {
      const line = t.command ?? t.pendingCommand;
      if (line) expect(line).toMatch(new RegExp(`^claude --session-id ${UUID} --model opus$`));
    }
    // Each conversation is its own.
    const ids = panes.map((t) => t.agentSessionId).filter(Boolean);
    expect(new Set(ids).size).toBe(ids.length);
  });

  it("no agent gives plain shells with automatic names", () => {
    const s = store(appState({ projects: [project("w")], activeProjectId: "w" }));
    run(s, launch({ layout: sideBySide(2), agent: { agentId: "none", mode: "all" } }));
    expect(projectTerminals(s.get(), "w").map((t) => [t.name, t.command, t.pendingCommand])).toEqual([
      ["Terminal 1", undefined, undefined],
      ["Terminal 2", undefined, undefined],
    ]);
  });

  it("a favourite saved from a board of mixed engines relaunches every pane with the first pane's agent", () => {
    const s = store(appState({ projects: [project("w")], activeProjectId: "w" }));
    run(
      s,
      launch({
        layout: sideBySide(2),
        paneEngines: [{ id: "codex" }, { id: "bash" }],
        agent: { agentId: "codex", mode: "all" },
        saveTemplate: { name: "Mixed" },
      }),
    );
    const template = s.get().templates[0];
    const t = store(appState({ projects: [project("v", { path: "/elsewhere" })], activeProjectId: "v" }));
    run(t, { ...favoriteLaunch(template), folderPath: "/fresh" }, true);
    const added = t.get().projects[0];
    expect(projectTerminals(t.get(), added.id).map((x) => [x.name, x.command])).toEqual([
      ["Codex 1", "codex"],
      ["Codex 2", "codex"],
    ]);
  });
});

describe("launching from the new-project screen", () => {
  const template: BoardTemplate = {
    id: "tpl_1",
    name: "Web crew",
    layout: sideBySide(2),
    agent: { agentId: "claude", mode: "all" },
    folderPath: "/home/u/web",
    folderName: "",
    createdAt: "2026-01-01T00:00:00.000Z",
  };

  it("a favourite whose project already has panes only switches to that project", () => {
    const s = store(
      appState({
        projects: [project("v"), project("w", { path: "/home/u/web/" })],
        activeProjectId: "v",
        terminals: [pane("p1", "w")],
        creatingProject: true,
      }),
    );
    run(s, favoriteLaunch(template), true);
    expect(s.get().activeProjectId).toBe("w");
    expect(s.get().creatingProject).toBe(false);
    expect(s.get().terminals.map((t) => t.id)).toEqual(["p1"]);
    expect(s.get().recentSetups).toEqual([]);
  });

  it("a favourite whose project has no panes fills that project", () => {
    const s = store(
      appState({ projects: [project("v"), project("w", { path: "/home/u/web" })], activeProjectId: "v", creatingProject: true }),
    );
    run(s, favoriteLaunch(template), true);
    expect(s.get().projects.map((w) => w.id)).toEqual(["v", "w"]);
    expect(projectTerminals(s.get(), "w")).toHaveLength(2);
    expect(s.get().activeProjectId).toBe("w");
  });

  it("a folder that differs only in case gets a project of its own, named after the favourite", () => {
    const s = store(appState({ projects: [project("w", { path: "/home/u/Web" })], activeProjectId: "w", creatingProject: true }));
    run(s, favoriteLaunch(template), true);
    const [added] = s.get().projects;
    expect(added).toMatchObject({ name: "Web crew", path: "/home/u/web", compute: "local", relayProvider: "codex" });
    expect(s.get().activeProjectId).toBe(added.id);
    // A favourite without a folder name is recorded under its path.
    expect(s.get().folderHistory).toMatchObject([{ path: "/home/u/web", name: "/home/u/web", useCount: 1 }]);
    expect(projectTerminals(s.get(), added.id)).toHaveLength(2);
    expect(projectTerminals(s.get(), "w")).toHaveLength(0);
  });

  it.each([
    [{ saveTemplate: { name: " Saved " }, projectName: "Given" }, "Saved"],
    [{ projectName: "  Given " }, "Given"],
    [{ projectName: "   " }, "web"],
  ])("names a new project from %j as %s", (fields, name) => {
    const s = store(appState());
    run(s, launch({ layout: leaf(), ...fields }), true);
    expect(s.get().projects[0].name).toBe(name);
  });

  it("registers a new hybrid project with the relay and only logs a refusal", async () => {
    bridge.handle("relay_register_workspace", () => Promise.reject("Workspace id and an existing folder are required"));
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const s = store(appState({ settings: { ...appState().settings, relayDefaultProvider: "claude" } }));
    run(s, launch({ layout: leaf(), compute: "hybrid" }), true);
    const [added] = s.get().projects;
    expect(added).toMatchObject({ compute: "hybrid", relayProvider: "claude" });
    await vi.waitFor(() =>
      expect(warn).toHaveBeenCalledWith("Relay workspace registration failed", "Workspace id and an existing folder are required"),
    );
    expect(bridge.calls.filter((c) => c.cmd === "relay_register_workspace").map((c) => c.args)).toEqual([
      { id: added.id, name: "web", path: "/home/u/web", provider: "claude" },
    ]);
    expect(projectTerminals(s.get(), added.id)).toHaveLength(1);
    warn.mockRestore();
  });

  it("a local project is not registered with the relay", () => {
    const s = store(appState());
    run(s, launch({ layout: leaf() }), true);
    expect(bridge.calls.some((c) => c.cmd === "relay_register_workspace")).toBe(false);
  });
});

describe("outside the new-project screen", () => {
  it("lands in the active project whatever the folder says", () => {
    const s = store(appState({ projects: [project("w"), project("v", { path: "/home/u/web" })], activeProjectId: "w" }));
    run(s, launch({ layout: sideBySide(2), paneEngines: [{ id: "bash" }, { id: "bash" }] }));
    expect(projectTerminals(s.get(), "w")).toHaveLength(2);
    expect(s.get().projects).toHaveLength(2);
  });

  it("without an active project the panes go to the board of no project", () => {
    const s = store(appState());
    run(s, launch({ layout: leaf(), paneEngines: [{ id: "bash" }] }));
    expect(projectTerminals(s.get(), NO_PROJECT_KEY)).toHaveLength(1);
  });
});

describe("the quick start", () => {
  it.each([
    ["claude", "Claude Code 1", /^claude --session-id /, "CLAUDE"],
    ["fish", "fish 1", undefined, "Fish"],
    ["none", "Plain shell 1", undefined, undefined],
  ] as const)("%s starts one pane named %s alone on the board", (choice, name, command, tag) => {
    const s = store(appState({ projects: [project("w")], activeProjectId: "w", layoutByProject: { w: evenGrid(3) as LayoutNode } }));
    startSinglePane(choice, "w", s.actions, NO_MACHINE);
    const [t] = projectTerminals(s.get(), "w");
    expect(t.name).toBe(name);
    expect(t.profileTag).toBe(tag);
    if (command) expect(t.command).toMatch(command);
    else expect(t.command).toBeUndefined();
    expect(s.get().layoutByProject.w).toEqual(leaf());
    expect(s.get().activeTerminalByProject.w).toBe(t.id);
  });
});

describe("the board's AI machine", () => {
  it("is the default machine's endpoint and model, or empty without one", () => {
    const settings = appState().settings;
    expect(boardMachine(settings)).toEqual({ endpoint: "", model: "" });
    const machine = newMachine({ id: "machine_1", endpoint: "http://10.0.0.5:8080/v1/", model: "qwen" });
    expect(boardMachine({ ...settings, machines: [machine], defaultMachineId: "machine_1" })).toEqual({
      endpoint: "http://10.0.0.5:8080",
      model: "qwen",
    });
  });
});
