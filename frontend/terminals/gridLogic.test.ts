import { nextAspect } from "./useBoardRatio";
import { leafAt } from "./useBoardDrags";
import { composeBridgeBlock } from "./model/bridgeBlock";
import { EMPTY_TITLE, isCodexCell, nextCellTitle, titleFromPrompt } from "./model/cellTitle";
import { sessionEnv } from "./model/sessionEnv";

describe("titleFromPrompt", () => {
  it.each([
    ["hey, could you please refactor the session store. It leaks", "Refactor the session store"],
    ["fix it. Then refactor the session store and the cache", "Fix it. Then refactor the session store and the cache"],
    ["C:\\shots\\bug.PNG", "Review screenshot"],
    ['"/tmp/shot 1.jpeg"', "Review screenshot"],
    ["/tmp/notes.txt", "/tmp/notes.txt"],
    ["> ## - please help me to find the leak", "Find the leak"],
    ["Hi! let’s add caching to the loader", "Add caching to the loader"],
    ["lets ship it", "Ship it"],
    ["I want you to explain the reducer?", "Explain the reducer"],
    ["i need to   rename\tthings;", "Rename things"],
    ["please", "Please"],
    ["   ", ""],
    ["hey\u0007there", "There"],
    // A typed command line: only its first letter changes, the rest keeps its own case.
    ["git status --short", "Git status --short"],
    ["make TEST=Foo V=1", "Make TEST=Foo V=1"],
    ["npm run dev -- --Port 5173", "Npm run dev -- --Port 5173"],
  ])("%j → %j", (prompt, title) => {
    expect(titleFromPrompt(prompt)).toBe(title);
  });

  it("cuts a long text at a blank after 48 characters, else at 88", () => {
    const words = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho sigma tau";
    expect(titleFromPrompt(words)).toBe("Alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho…");
    // The last blank within 89 characters lies before 48: cut at 88.
    const early = `${"a".repeat(40)} ${"b".repeat(70)}`;
    expect(titleFromPrompt(early)).toBe(`A${"a".repeat(39)} ${"b".repeat(47)}…`);
    const solid = "x".repeat(120);
    expect(titleFromPrompt(solid)).toBe("X" + "x".repeat(87) + "…");
  });

  it("cuts at the first sentence end between 18 and 88", () => {
    expect(titleFromPrompt("Investigate the flaky login test! And then the others")).toBe("Investigate the flaky login test");
  });
});

describe("cell titles", () => {
  it("takes OSC titles and prompt titles in turn", () => {
    let t = nextCellTitle(EMPTY_TITLE, "osc", "bash", false);
    expect(t).toEqual({ title: "bash", lastOsc: "bash", fromPrompt: false });
    t = nextCellTitle(t, "prompt", "please fix the login flow", false);
    expect(t).toMatchObject({ title: "Fix the login flow", lastPrompt: "Fix the login flow", fromPrompt: true });
    expect(nextCellTitle(t, "osc", "bash", false)).toBe(t);
    t = nextCellTitle(t, "osc", "vim", false);
    expect(t).toMatchObject({ title: "vim", lastOsc: "vim", fromPrompt: false });
    expect(nextCellTitle(t, "prompt", "   ", false)).toBe(t);
  });

  it("on codex cells a prompt title outlives later OSC titles", () => {
    let t = nextCellTitle(EMPTY_TITLE, "prompt", "add a health endpoint", true);
    t = nextCellTitle(t, "osc", "codex", true);
    expect(t).toMatchObject({ title: "Add a health endpoint", lastOsc: "codex" });
    expect(nextCellTitle(EMPTY_TITLE, "osc", "codex", true).title).toBe("codex");
  });

  it.each([
    ["CODEX ", undefined, true],
    [undefined, "codex --yolo", true],
    [undefined, "/usr/bin/codex", true],
    [undefined, "C:\\bin\\codex.exe --x", true],
    [undefined, "npx codex", true],
    [undefined, "codexify", false],
    ["CLAUDE", "claude", false],
  ])("isCodexCell(%j, %j) = %s", (tag, cmd, yes) => {
    expect(isCodexCell(tag, cmd)).toBe(yes);
  });
});

describe("bridge block", () => {
  it("describes the whole board when nothing is focused", () => {
    const text = composeBridgeBlock({
      now: 1234,
      workspace: "K",
      activeId: null,
      index: -1,
      count: 2,
      maximized: false,
      rect: { left: 100, top: 50, width: 800, height: 600 },
      windowWidth: 1000,
      windowHeight: 700,
    });
    expect(text).toBe(
      [
        "[bridge]",
        "ts=1234",
        "app=halvex-desktop",
        "workspace=K",
        "activeId=",
        "index=-1",
        "count=2",
        "maximized=0",
        "centerXFrac=0.50000",
        "centerYFrac=0.43143",
        "bodyLeftFrac=0.10000",
        "bodyTopFrac=0.07143",
        "bodyWidthFrac=0.80000",
        "bodyHeightFrac=0.85714",
      ].join("\r\n") + "\r\n",
    );
  });

  it("writes the focused pane and guards a zero window size", () => {
    const text = composeBridgeBlock({
      now: 1,
      workspace: "ws_1",
      activeId: "term_a",
      index: 1,
      count: 3,
      maximized: true,
      rect: { left: 0, top: 0, width: 1, height: 1 },
      windowWidth: 0,
      windowHeight: 0,
    })!;
    expect(text).toContain("activeId=term_a\r\nindex=1\r\ncount=3\r\nmaximized=1\r\n");
    expect(text).toContain("bodyWidthFrac=1.00000");
  });

  it.each([[{ left: 0, top: 0, width: 0, height: 10 }], [{ left: 0, top: 0, width: 10, height: -1 }]])(
    "writes nothing for a target without area %j",
    (rect) => {
      expect(
        composeBridgeBlock({
          now: 1,
          workspace: "k",
          activeId: null,
          index: -1,
          count: 0,
          maximized: false,
          rect,
          windowWidth: 10,
          windowHeight: 10,
        }),
      ).toBeNull();
    },
  );
});

describe("session environment", () => {
  it("takes Aider's colours from the theme, with fallbacks per mode", () => {
    const vars: Record<string, string> = { "--text": "#eee", "--accent": "#f80" };
    const dark = sessionEnv(null, "codex", (n) => vars[n] ?? "", false);
    expect(dark).toEqual({
      AIDER_ASSISTANT_OUTPUT_COLOR: "#eee",
      AIDER_USER_INPUT_COLOR: "#f80",
      AIDER_TOOL_OUTPUT_COLOR: "#8b93a7",
      AIDER_TOOL_WARNING_COLOR: "#e2b340",
      AIDER_TOOL_ERROR_COLOR: "#f06565",
      AIDER_COMPLETION_MENU_COLOR: "#eee",
      AIDER_COMPLETION_MENU_BG_COLOR: "#151a26",
      AIDER_COMPLETION_MENU_CURRENT_COLOR: "#ffffff",
      AIDER_COMPLETION_MENU_CURRENT_BG_COLOR: "#f80",
      AIDER_CODE_THEME: "monokai",
    });
    const light = sessionEnv(null, "codex", () => "", true);
    expect(light).toMatchObject({
      AIDER_ASSISTANT_OUTPUT_COLOR: "#1f2430",
      AIDER_TOOL_OUTPUT_COLOR: "#5b6478",
      AIDER_TOOL_WARNING_COLOR: "#a9761a",
      AIDER_CODE_THEME: "default",
    });
  });

  it.each([
    [
      { id: "ws_1", compute: "hybrid" as const, relayProvider: "claude" },
      { HALVEX_WORKSPACE_ID: "ws_1", HALVEX_RELAY_ENABLED: "1", HALVEX_RELAY_PROVIDER: "claude" },
    ],
    [
      { id: "ws_1", compute: "hybrid" as const },
      { HALVEX_WORKSPACE_ID: "ws_1", HALVEX_RELAY_ENABLED: "1", HALVEX_RELAY_PROVIDER: "codex" },
    ],
    [{ id: "ws_1", compute: "local" as const }, {}],
  ])("relay variables for %j", (project, relay) => {
    const env = sessionEnv(project, "codex", () => "", false);
    const halvex = Object.fromEntries(Object.entries(env).filter(([k]) => k.startsWith("HALVEX_")));
    expect(halvex).toEqual(relay);
  });
});

describe("board measures", () => {
  it.each([
    [1.6, 1000, 620, 1.6],
    [1.6, 1000, 600, 1000 / 600],
    [1.6, 1000, 500, 2],
    [1.6, 0, 500, 1.6],
    [1.6, 1000, 0, 1.6],
    [2, 1010, 500, 2],
  ])("aspect %f after measuring %ix%i is %f", (current, w, h, next) => {
    expect(nextAspect(current, w, h)).toBeCloseTo(next);
  });

  it("finds the leaf under a point", () => {
    const rects = [
      { left: 0, top: 0, width: 0.5, height: 1 },
      { left: 0.5, top: 0, width: 0.5, height: 0.5 },
      { left: 0.5, top: 0.5, width: 0.5, height: 0.5 },
    ];
    expect(leafAt(rects, 0.2, 0.9)).toBe(0);
    expect(leafAt(rects, 0.7, 0.2)).toBe(1);
    expect(leafAt(rects, 0.7, 0.8)).toBe(2);
    expect(leafAt(rects, 1.2, 0.5)).toBeNull();
  });
});
