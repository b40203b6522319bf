import { evenGrid, leaf } from "../terminals/model/layout";
import { defaultSettings } from "./settings/defaults";
import { initialAppState } from "./board";
import { loadAppState, persistedValues, saveAppState } from "./persistence";
import { STATE_CORRUPT_KEY, STATE_KEY } from "./storageKeys";
import { project } from "./test/fixtures";
import { PERSISTED_FIELDS } from "./types";

const PRESET_IDS = [
  "preset-quick",
  "preset-standard",
  "preset-research",
  "preset-review",
  "preset-swarm",
  "preset-security",
  "preset-battalion",
];

function store(doc: unknown): void {
  localStorage.setItem(STATE_KEY, typeof doc === "string" ? doc : JSON.stringify(doc));
}

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe("first start", () => {
  it("gives no projects, the dashboard and the seven crew presets in order", () => {
    const s = initialAppState();
    expect(s.projects).toEqual([]);
    expect(s.view).toBe("dashboard");
    expect(s.activeProjectId).toBeNull();
    expect(s.crewTemplates.map((t) => t.id)).toEqual(PRESET_IDS);
    expect(s.seededPresetIds).toEqual(PRESET_IDS);
    expect(s.settings).toEqual(defaultSettings);
    const security = s.crewTemplates.find((t) => t.presetId === "security")!;
    expect(security.team.map((m) => m.role)).toEqual(["director", "scout", "builder", "reviewer", "tester"]);
    expect(security.team[0].prompt).toMatch(/^Make security a first-class goal/);
    const battalion = s.crewTemplates.find((t) => t.presetId === "battalion")!;
    expect(battalion.team).toHaveLength(9);
    expect(battalion.team.map((m) => m.model)).toEqual([
      "claude-fable-5",
      "claude-haiku-4-5",
      "claude-haiku-4-5",
      "claude-opus-5",
      "claude-opus-5",
      "claude-opus-5",
      "claude-opus-5",
      "claude-sonnet-4-6",
      "claude-haiku-4-5",
    ]);
    expect(s.crewTemplates.find((t) => t.presetId === "standard")!.team.every((m) => m.prompt === undefined)).toBe(true);
  });

  it("treats an empty text as a first start", () => {
    store("");
    expect(loadAppState().seededPresetIds).toEqual(PRESET_IDS);
  });
});

describe("unreadable documents", () => {
  it.each([["{not json"], ["[1,2]"], ["null"], ["42"], ['"text"']])("%s: starts fresh without seeding and keeps the text aside", (raw) => {
    store(raw);
    const s = loadAppState();
    expect(s.projects).toEqual([]);
    expect(s.crewTemplates).toEqual([]);
    expect(s.seededPresetIds).toEqual([]);
    expect(localStorage.getItem(STATE_CORRUPT_KEY)).toBe(raw);
    expect(console.warn).toHaveBeenCalledWith("Failed to load saved state, starting fresh.", expect.anything());
  });

  it("survives unreadable storage", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    expect(loadAppState().seededPresetIds).toEqual(PRESET_IDS);
  });
});

describe("workspaces", () => {
  it.each([
    [
      { id: "ws_1", name: "x", path: "/a/x", type: "swarm" },
      { type: "factory", revuDidarevProjectId: "ws_1-dark", legacyTeamProjectId: "ws_1", nameCustom: false },
    ],
    [
      { id: "ws_1", name: "Other", path: "/a/x", type: "crew", revuDidarevProjectId: "r", legacyTeamProjectId: "l" },
      { type: "factory", revuDidarevProjectId: "r", legacyTeamProjectId: "l", nameCustom: true },
    ],
    [
      { id: "ws_1", name: "  ", path: "/a/x" },
      { type: "terminal", nameCustom: false },
    ],
    [
      { id: "ws_1", name: "x", path: "/a/x", nameCustom: true, type: "factory" },
      { type: "factory", nameCustom: true },
    ],
    [{ id: "ws_1", name: "x", path: "/a/x", type: "weird" }, { type: "terminal" }],
    [{ id: "ws_1", name: "x", path: "/a/x", taskId: "t1" }, { missionId: "t1" }],
    [{ id: "ws_1", name: "x", path: "/a/x", taskId: "t1", missionId: "m1" }, { missionId: "m1" }],
    [
      { id: "ws_1", name: "x", path: "/a/x", compute: "hybrid", relayProvider: "codex" },
      { compute: "hybrid", relayProvider: "codex" },
    ],
    [{ id: "ws_1", name: "x", path: "/a/x", compute: "cloud" }, { compute: "local" }],
  ])("%j loads as %j", (stored, expected) => {
    store({ workspaces: [stored] });
    const [w] = loadAppState().projects;
    expect(w).toMatchObject(expected);
    expect(w).not.toHaveProperty("taskId");
  });

  it("migrates the old crew model defaults only when all five match", () => {
    const old = {
      director: "claude-fable-5",
      scout: "claude-haiku-4-5",
      builder: "claude-opus-4-8",
      reviewer: "claude-sonnet-4-6",
      tester: "claude-sonnet-4-6",
    };
    store({
      workspaces: [
        { id: "a", name: "a", path: "/a", type: "swarm", crewModels: old },
        { id: "b", name: "b", path: "/b", type: "swarm", crewModels: { ...old, tester: "x" } },
        { id: "c", name: "c", path: "/c", type: "swarm", crewModels: old, orchestrationStrategy: "fast" },
        { id: "d", name: "d", path: "/d", crewModels: old },
      ],
    });
    const [a, b, c, d] = loadAppState().projects;
    expect(a.orchestrationStrategy).toBe("balanced");
    expect(Object.values(a.crewModels!)).toEqual(["auto", "auto", "auto", "auto", "auto"]);
    expect(b.orchestrationStrategy).toBeUndefined();
    expect(b.crewModels!.tester).toBe("x");
    expect(c.orchestrationStrategy).toBe("fast");
    expect(d.orchestrationStrategy).toBeUndefined();
  });

  it("drops malformed entries one by one and keeps the rest", () => {
    store({
      workspaces: [
        null,
        5,
        "x",
        { id: "ws_ok", name: "ok", path: "/ok" },
        { name: "no id", path: "/p" },
        { id: "ws_nopath" },
        { id: "ws_ok", name: "dup", path: "/dup" },
      ],
      activeWorkspaceId: "ws_ok",
    });
    const s = initialAppState();
    expect(s.projects.map((w) => w.id)).toEqual(["ws_ok"]);
    expect(s.projects[0].name).toBe("ok");
    expect(s.view).toBe("workspace");
  });

  it("starts on the first project when the stored one is gone, and on the dashboard when asked", () => {
    store({
      workspaces: [
        { id: "a", name: "a", path: "/a" },
        { id: "b", name: "b", path: "/b" },
      ],
      activeWorkspaceId: "zzz",
    });
    expect(initialAppState()).toMatchObject({ activeProjectId: "a", view: "workspace" });
    store({
      workspaces: [{ id: "a", name: "a", path: "/a" }],
      activeWorkspaceId: "a",
      settings: { reopenLastWorkspace: false },
    });
    expect(initialAppState()).toMatchObject({ activeProjectId: "a", view: "dashboard" });
  });

  it("reads a missing list or a wrong sidebar flag as defaults", () => {
    store({ workspaces: "no", sidebarCollapsed: "yes" });
    expect(loadAppState()).toMatchObject({ projects: [], sidebarCollapsed: false, activeProjectId: null });
  });
});

describe("settings", () => {
  it.each([
    [{ appMode: "thread" }, { appMode: "agents" }],
    [{ appMode: "agent" }, { appMode: "agents" }],
    [{ appMode: "factory" }, { appMode: "factory" }],
    [{ appMode: "weird" }, { appMode: "code" }],
    [{ appMode: 3 }, { appMode: "code" }],
    [{ resumeAgentSessions: false }, { resumeAgentSessions: true }],
    [{ resumeAgentSessions: false, reopenLastWorkspace: true }, { resumeAgentSessions: false }],
    [
      { theme: "nocturne", futureKey: 1 },
      { theme: "nocturne", futureKey: 1, terminalFontSize: 15 },
    ],
  ])("%j loads as %j", (stored, expected) => {
    store({ settings: stored });
    expect(loadAppState().settings).toMatchObject(expected);
  });

  it("turns an old local-model endpoint into the default AI machine", () => {
    store({ settings: { machines: [], localModelEndpoint: " 10.0.0.5:8080 ", localModelName: "qwen3" } });
    const s = loadAppState().settings;
    expect(s.machines).toHaveLength(1);
    expect(s.machines[0]).toMatchObject({ name: "10.0.0.5:8080", endpoint: "10.0.0.5:8080", model: "qwen3", share: "", token: "" });
    expect(s.machines[0].id).toMatch(/^machine_/);
    expect(s.defaultMachineId).toBe(s.machines[0].id);
  });

  it.each([
    ["http://box.local:1234/v1", "box.local:1234"],
    ["http://[bad", "http://[bad"],
  ])("names the migrated machine after %j", (endpoint, name) => {
    store({ settings: { localModelEndpoint: endpoint } });
    expect(loadAppState().settings.machines[0].name).toBe(name);
  });

  it("keeps stored machines, dropping entries that are not machines", () => {
    store({
      settings: {
        machines: [null, { id: "machine_1", endpoint: "http://h", token: "t" }, { name: "no id" }],
        defaultMachineId: "machine_1",
        localModelEndpoint: "x",
      },
    });
    const s = loadAppState().settings;
    expect(s.machines.map((m) => m.id)).toEqual(["machine_1"]);
    expect(s.machines[0]).toMatchObject({ endpoint: "http://h", name: "", model: "", knownModels: [], modelOptions: {} });
  });

  it("gives no machine without an old endpoint", () => {
    store({ settings: { machines: "x", defaultMachineId: "machine_gone", localModelEndpoint: "  " } });
    expect(loadAppState().settings).toMatchObject({ machines: [], defaultMachineId: "" });
  });

  it.each([["text"], [[1, 2]], [null]])("ignores settings that are not an object (%j)", (stored) => {
    store({ settings: stored, workspaces: [{ id: "a", name: "a", path: "/a" }] });
    const s = loadAppState();
    expect(s.settings).toEqual(defaultSettings);
    expect(s.projects).toHaveLength(1);
  });

  it("keeps a stored __proto__ key as plain data", () => {
    store('{"settings":{"__proto__":{"polluted":true},"theme":"dark"}}');
    const s = loadAppState().settings as unknown as Record<string, unknown>;
    expect(s.theme).toBe("dark");
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });
});

describe("other lists", () => {
  const tpl = (id: string, layout: unknown) => ({
    id,
    name: id,
    layout,
    agent: { agentId: "claude", mode: "all" },
    folderPath: "/p",
    folderName: "p",
    createdAt: "",
  });

  it("keeps templates and recent setups with valid trees only", () => {
    store({
      templates: [tpl("ok", evenGrid(3)), tpl("bad", { kind: "split", dir: "col", sizes: [1], children: [leaf()] }), null],
      recentSetups: [
        { id: "r", layout: leaf() },
        { id: "r2", layout: "leaf" },
      ],
    });
    const s = loadAppState();
    expect(s.templates.map((t) => t.id)).toEqual(["ok"]);
    expect(s.recentSetups.map((r) => r.id)).toEqual(["r"]);
  });

  it("keeps folder entries with a path and a name", () => {
    store({
      folderHistory: [
        { path: "/a", name: "a", pinned: true, useCount: 3, lastUsedAt: "t" },
        { path: "/b" },
        { path: "/c", name: "c", useCount: "many" },
      ],
    });
    expect(loadAppState().folderHistory).toEqual([
      { path: "/a", name: "a", pinned: true, useCount: 3, lastUsedAt: "t" },
      { path: "/c", name: "c", pinned: false, useCount: 0, lastUsedAt: "" },
    ]);
  });

  it("drops saved boards without a valid tree or a pane list, and bad panes inside", () => {
    store({
      workspaceBoards: {
        a: { layout: evenGrid(2), terminals: [{ name: "A", slotId: "slot_1", command: "claude", nameCustom: true }, null, 7] },
        b: { layout: { kind: "split", dir: "diag", sizes: [1, 1], children: [leaf(), leaf()] }, terminals: [] },
        c: { layout: leaf() },
        d: "x",
      },
    });
    const boards = loadAppState().projectBoards;
    expect(Object.keys(boards)).toEqual(["a"]);
    expect(boards.a.terminals).toEqual([{ name: "A", slotId: "slot_1", command: "claude", nameCustom: true }]);
  });

  it.each([
    [{ size: 4, shapeId: "even", folderPath: "/p" }, true],
    [{ size: "4", shapeId: "even" }, false],
    [{ size: 4 }, false],
  ])("keeps the designer's last shape %j: %s", (setup, kept) => {
    store({ terminalSetup: setup });
    expect(loadAppState().terminalSetup !== undefined).toBe(kept);
  });

  it("carries crew templates and the crew setup of earlier versions, renaming lead to director", () => {
    store({
      swarmTemplates: [
        { id: "mine", presetId: "custom", name: "Mine", team: [{ role: "lead" }, { role: "builder" }] },
        { id: "bad", name: "no preset id" },
      ],
      seededPresetIds: ["preset-quick", 3],
      swarmSetup: { team: [{ role: "lead" }] },
    });
    const s = loadAppState();
    expect(s.crewTemplates.map((t) => t.id)).toEqual(PRESET_IDS.filter((id) => id !== "preset-quick").concat("mine"));
    expect(s.crewTemplates.at(-1)!.team.map((m) => m.role)).toEqual(["director", "builder"]);
    expect(s.seededPresetIds).toEqual(["preset-quick", ...PRESET_IDS.filter((id) => id !== "preset-quick")]);
    expect(s.crewSetup).toEqual({ team: [{ role: "director" }] });
  });

  it("does not seed a preset again when the user's list already holds its id", () => {
    store({ crewTemplates: [{ id: "preset-review", presetId: "review", name: "My audit", team: [] }] });
    const s = loadAppState();
    expect(s.crewTemplates.filter((t) => t.id === "preset-review")).toEqual([
      { id: "preset-review", presetId: "review", name: "My audit", team: [] },
    ]);
    expect(s.seededPresetIds).toContain("preset-review");
  });
});

describe("saveAppState", () => {
  it("writes the twelve persisted fields and nothing transient", () => {
    const s = initialAppState();
    saveAppState({ ...s, terminals: [{ id: "term_x" }] } as never);
    const doc = JSON.parse(localStorage.getItem(STATE_KEY)!);
    expect(Object.keys(doc).sort()).toEqual(
      [
        "activeWorkspaceId",
        "crewTemplates",
        "folderHistory",
        "recentSetups",
        "seededPresetIds",
        "settings",
        "sidebarCollapsed",
        "templates",
        "workspaceBoards",
        "workspaces",
      ].sort(),
    );
    expect(doc.settings.theme).toBe("ember");
  });

  it("writes and reads back every listed field, and only those", () => {
    const s = {
      ...initialAppState(),
      projects: [project("ws_1")],
      activeProjectId: "ws_1",
      sidebarCollapsed: true,
      terminalSetup: { size: 4, shapeId: "even", folderPath: "/p" },
      crewSetup: { team: [{ role: "director" }] },
    } as never;
    saveAppState(s);
    const loaded = loadAppState();
    expect(Object.keys(loaded).sort()).toEqual([...PERSISTED_FIELDS].sort());
    expect(persistedValues(loaded)).toEqual(persistedValues(s));
  });

  it("watches the listed fields only: a busy or status change leaves the values as they were", () => {
    const s = initialAppState();
    const busy = { ...s, creatingProject: true, view: "workspace" as const, unreadTerminalCompletions: { t: true as const } };
    const before = persistedValues(s);
    const after = persistedValues(busy);
    expect(after.every((v, i) => Object.is(v, before[i]))).toBe(true);
    expect(persistedValues({ ...s, sidebarCollapsed: !s.sidebarCollapsed })).not.toEqual(before);
  });

  it("keeps credentials out of the document", () => {
    const s = initialAppState();
    const settings = {
      ...s.settings,
      agentGroqApiKey: "gsk_Q7x1",
      relayToken: "rly_Q7x2",
      machines: [
        { id: "machine_1", name: "box", endpoint: "http://h", model: "", share: "", token: "tok_Q7x3", modelOptions: {}, knownModels: [] },
      ],
    };
    saveAppState({ ...s, settings });
    const text = localStorage.getItem(STATE_KEY)!;
    expect(text).not.toMatch(/Q7x/);
    const back = loadAppState().settings;
    expect(back.machines[0]).toMatchObject({ id: "machine_1", endpoint: "http://h", token: "" });
    expect(back.agentGroqApiKey).toBe("");
  });

  it("loads a credential an earlier version stored in clear, and the next save leaves it out", () => {
    store({ settings: { agentGroqApiKey: "gsk_Q7x4", reopenLastWorkspace: true } });
    const s = initialAppState();
    expect(s.settings.agentGroqApiKey).toBe("gsk_Q7x4");
    saveAppState(s);
    expect(localStorage.getItem(STATE_KEY)).not.toMatch(/Q7x4/);
  });

  it("logs and goes on when the write fails", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    expect(() => saveAppState(initialAppState())).not.toThrow();
    expect(console.warn).toHaveBeenCalledWith("Failed to persist state.", expect.any(Error));
  });

  it("round-trips a saved document", () => {
    store({
      workspaces: [{ id: "a", name: "a", path: "/a", createdAt: "c", lastOpenedAt: "l" }],
      activeWorkspaceId: "a",
      settings: { theme: "dark", reopenLastWorkspace: true },
    });
    const first = loadAppState();
    saveAppState(first);
    expect(loadAppState()).toEqual(first);
  });
});
