import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { Profiler } from "react";
import { installFakeBridge, type FakeBridge } from "../platform/fake-bridge";
import { resetSidecarForTests } from "../services/sidecar";
import { STATE_KEY } from "../state";
import { AppProvider } from "../shell/root/AppProvider";
import { useApp, type AppContextValue } from "../ui/app-store";
import { evenGrid, leaf, makeSplit } from "./model/layout";
import { resetLaunchQueueForTests } from "./launchQueue";
import { TerminalGrid } from "./TerminalGrid";
import "../workflows/register";
import { fakeCreateTerminalWidget, widgets } from "./test/fakeWidget";

vi.mock("./widget", () => ({ createTerminalWidget: (o: Record<string, unknown>) => fakeCreateTerminalWidget(o) }));

const SID = "3f2b8c1e-0000-4000-8000-00000000000a";
let bridge: FakeBridge;
let app: AppContextValue;
let rectSpy: ReturnType<typeof vi.spyOn>;

function Probe() {
  app = useApp();
  return null;
}

function seed(doc: Record<string, unknown> = {}) {
  localStorage.setItem(
    STATE_KEY,
    JSON.stringify({
      workspaces: [
        { id: "ws_1", name: "One", path: "" },
        { id: "ws_2", name: "Two", path: "" },
      ],
      activeWorkspaceId: "ws_1",
      ...doc,
      settings: { reopenLastWorkspace: true, ...(doc.settings as object) },
    }),
  );
}

async function settle(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
    // A pane starts through several awaited bridge calls after it mounts.
    for (let i = 0; i < 3; i++) await vi.advanceTimersByTimeAsync(0);
  });
}

async function mount() {
  const view = render(
    <AppProvider>
      <Probe />
      <TerminalGrid />
    </AppProvider>,
  );
  await settle();
  return view;
}

const cells = (c: HTMLElement) => [...c.querySelectorAll<HTMLElement>(".grid-cell")];
const cellOf = (c: HTMLElement, id: string) => c.querySelector<HTMLElement>(`[data-terminal-id="${id}"]`)!;
const callsOf = (cmd: string) => bridge.calls.filter((x) => x.cmd === cmd);
const writes = (id: string) =>
  callsOf("terminal_write")
    .filter((c) => c.args.id === id)
    .map((c) => c.args.data);

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  widgets.length = 0;
  resetSidecarForTests();
  resetLaunchQueueForTests();
  rectSpy = vi.spyOn(Element.prototype, "getBoundingClientRect").mockReturnValue({
    left: 100,
    top: 50,
    width: 800,
    height: 600,
    right: 900,
    bottom: 650,
    x: 100,
    y: 50,
    toJSON: () => ({}),
  } as DOMRect);
  bridge = installFakeBridge({
    terminal_spawn: () => null,
    terminal_write: () => null,
    terminal_resize: () => null,
    terminal_kill: () => null,
    claude_sessions_exist: () => [],
    git_status_brief: () => ({ branch: "main", dirty: 2 }),
    bridge_write: () => null,
    reveal_in_file_manager: () => null,
    cli_probe: () => [],
    halvexos_url: () => "http://127.0.0.1:5280",
    halvexos_token: () => "",
    "plugin:http|fetch": () => ({ status: 204 }),
  });
});

afterEach(() => {
  rectSpy.mockRestore();
  bridge.uninstall();
  vi.useRealTimers();
});

describe("cells", () => {
  it("gives every pane of every project a cell and shows only the active project's", async () => {
    seed();
    const { container } = await mount();
    let a = "";
    let b = "";
    let other = "";
    act(() => {
      a = app.actions.addTerminal("ws_1", { name: "A" }).id;
      b = app.actions.addTerminal("ws_1").id;
      other = app.actions.addTerminal("ws_2").id;
      app.actions.setActiveTerminal("ws_1", a);
    });
    await settle();
    expect(cells(container)).toHaveLength(3);
    expect(cellOf(container, other).parentElement!.style.visibility).toBe("hidden");
    expect(cellOf(container, a).parentElement!.style.visibility).toBe("visible");
    expect(cellOf(container, a).className).toContain("is-focused");
    expect(cellOf(container, b).className).not.toContain("is-focused");
    expect(cellOf(container, a).parentElement!.style.width).toBe("50%");
    expect(container.querySelectorAll(".board-seam")).toHaveLength(1);
    act(() => app.actions.setActiveProject("ws_2"));
    await settle();
    expect(cellOf(container, other).parentElement!.style.visibility).toBe("visible");
    expect(cellOf(container, a).parentElement!.style.visibility).toBe("hidden");
    expect(cellOf(container, a).parentElement!.style.width).toBe("50%");
    expect(container.querySelectorAll(".board-seam")).toHaveLength(0);
  });

  it("names a cell by its custom name, its title, its folder, else ~", async () => {
    seed({ workspaces: [{ id: "ws_1", name: "One", path: "" }] });
    const { container } = await mount();
    let id = "";
    act(() => {
      id = app.actions.addTerminal("ws_1").id;
    });
    await settle();
    const name = () => cellOf(container, id).querySelector(".cell-name")!.textContent;
    expect(name()).toBe("~");
    act(() => widgets[0].setTitle("vim notes"));
    expect(name()).toBe("vim notes");
    act(() => app.actions.renameTerminal(id, "Builder"));
    expect(name()).toBe("Builder");
    expect(cellOf(container, id).querySelector(".cell-name")!.getAttribute("title")).toBe("Builder\nvim notes");
  });

  it("renames on Enter, returns to the automatic title for an empty name, and cancels on Escape", async () => {
    seed();
    const { container } = await mount();
    let id = "";
    act(() => {
      id = app.actions.addTerminal("ws_1", { name: "Old" }).id;
    });
    await settle();
    const cell = cellOf(container, id);
    fireEvent.doubleClick(cell.querySelector(".cell-name")!);
    const input = cell.querySelector<HTMLInputElement>(".cell-rename")!;
    expect(input.value).toBe("Old");
    fireEvent.change(input, { target: { value: "  New  " } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(app.state.terminals[0]).toMatchObject({ name: "New", nameCustom: true });
    fireEvent.doubleClick(cell.querySelector(".cell-name")!);
    fireEvent.change(cell.querySelector(".cell-rename")!, { target: { value: "ignored" } });
    fireEvent.keyDown(cell.querySelector(".cell-rename")!, { key: "Escape" });
    expect(app.state.terminals[0].name).toBe("New");
    fireEvent.doubleClick(cell.querySelector(".cell-name")!);
    fireEvent.change(cell.querySelector(".cell-rename")!, { target: { value: "   " } });
    fireEvent.blur(cell.querySelector(".cell-rename")!);
    expect(app.state.terminals[0].nameCustom).toBeUndefined();
  });
});

describe("actions", () => {
  it("closes, splits and maximises", async () => {
    seed();
    const { container } = await mount();
    let id = "";
    act(() => {
      id = app.actions.addTerminal("ws_1", { command: "claude --model opus", profileTag: "CLAUDE" }).id;
    });
    await settle();
    fireEvent.click(within(cellOf(container, id)).getByLabelText("Split right"));
    await settle();
    expect(app.state.terminals).toHaveLength(2);
    expect(app.state.terminals[1].command).toMatch(/^claude --session-id [0-9a-f-]{36} --model opus$/);
    expect(app.state.terminals[1].agentSessionId).not.toBe(app.state.terminals[0].agentSessionId);

    fireEvent.click(within(cellOf(container, id)).getByLabelText("Maximize"));
    expect(app.state.maximizedByProject.ws_1).toBe(id);
    expect(container.querySelectorAll(".board-seam")).toHaveLength(0);
    expect(cellOf(container, app.state.terminals[1].id).parentElement!.style.visibility).toBe("hidden");
    fireEvent.click(within(cellOf(container, id)).getByLabelText("Restore"));
    expect(app.state.maximizedByProject.ws_1).toBeUndefined();
    fireEvent.doubleClick(cellOf(container, id).querySelector(".cell-head")!);
    expect(app.state.maximizedByProject.ws_1).toBe(id);

    fireEvent.click(within(cellOf(container, id)).getByLabelText("Close terminal"));
    await settle();
    expect(callsOf("terminal_kill").map((c) => c.args.id)).toEqual([id]);
    expect(app.state.terminals.map((t) => t.id)).not.toContain(id);
  });

  it("switching a claude cell to another claude model resumes its conversation; to codex it does not", async () => {
    bridge.handle("claude_sessions_exist", (args) => args.ids as string[]);
    seed();
    const { container } = await mount();
    let id = "";
    let session = "";
    act(() => {
      const t = app.actions.addTerminal("ws_1", { command: "claude --model opus", profileTag: "CLAUDE" });
      id = t.id;
      session = t.agentSessionId!;
    });
    await settle();
    fireEvent.click(within(cellOf(container, id)).getByLabelText("Switch CLI"));
    const dialog = screen.getByRole("dialog");
    fireEvent.click(within(dialog).getByText("Sonnet"));
    await settle();
    const [t] = app.state.terminals;
    expect(t.id).not.toBe(id);
    expect(t.command).toBe(`claude --resume ${session} --model sonnet`);
    expect(callsOf("terminal_kill").map((c) => c.args.id)).toEqual([id]);

    await settle();
    fireEvent.click(within(cellOf(container, t.id)).getByLabelText("Switch CLI"));
    fireEvent.click(within(screen.getByRole("dialog")).getByText("Codex"));
    await settle();
    expect(app.state.terminals[0]).toMatchObject({ command: "codex", profileTag: "CODEX" });
  });

  it("switching to the same non-claude CLI continues it, and a custom code-agent line gets the LOCAL tag", async () => {
    seed();
    const { container } = await mount();
    let id = "";
    act(() => {
      id = app.actions.addTerminal("ws_1", { command: "aider", profileTag: "AIDER" }).id;
    });
    await settle();
    fireEvent.click(within(cellOf(container, id)).getByLabelText("Switch CLI"));
    fireEvent.click(within(screen.getByRole("dialog")).getByText("Aider"));
    await settle();
    expect(app.state.terminals[0].command).toBe("aider");
    const next = app.state.terminals[0].id;
    fireEvent.click(within(cellOf(container, next)).getByLabelText("Switch CLI"));
    fireEvent.click(within(screen.getByRole("dialog")).getByText("Custom…"));
    const input = screen.getByPlaceholderText("e.g. claude --model opus");
    fireEvent.change(input, { target: { value: "halvex://code-agent --model q" } });
    fireEvent.keyDown(input, { key: "Enter" });
    await settle();
    expect(app.state.terminals[0]).toMatchObject({ command: "halvex://code-agent --model q", profileTag: "LOCAL" });
    // The pane's module loads on first use.
    await act(async () => {
      await import("../workflows/agent-pane/LocalAgentPane");
    });
    await settle();
    expect(within(container).getByRole("region", { name: "Code conversation" })).toBeTruthy();
  });

  it("the Run chip types an armed command and records it; an armed code-agent command replaces the pane", async () => {
    seed();
    const { container } = await mount();
    let id = "";
    let agent = "";
    act(() => {
      id = app.actions.addTerminal("ws_1", { pendingCommand: "codex --yolo" }).id;
      agent = app.actions.addTerminal("ws_1", { pendingCommand: "halvex://code-agent" }).id;
    });
    await settle();
    const run = within(cellOf(container, id)).getByTitle("Run: codex --yolo");
    expect(run.textContent).toContain("Run CODEX");
    fireEvent.click(run);
    await settle();
    expect(writes(id)).toEqual(["codex --yolo\r"]);
    expect(app.state.terminals[0]).toMatchObject({ command: "codex --yolo", profileTag: "CODEX" });
    expect(app.state.terminals[0].pendingCommand).toBeUndefined();

    fireEvent.click(within(cellOf(container, agent)).getByTitle("Run: halvex://code-agent"));
    await settle();
    expect(app.state.terminals[1].id).not.toBe(agent);
    expect(app.state.terminals[1]).toMatchObject({ command: "halvex://code-agent", profileTag: "LOCAL" });
  });

  it("answers a refused claude conversation with a new session id and types it", async () => {
    seed({ workspaces: [{ id: "ws_1", name: "One", path: "/repo" }] });
    await mount();
    let id = "";
    act(() => {
      id = app.actions.addTerminal("ws_1", { command: "claude" }).id;
    });
    await settle();
    expect(writes(id)).toHaveLength(1);
    const first = app.state.terminals[0].agentSessionId;
    act(() => bridge.emit("terminal://output", { id, data: `Error: Session ID ${first} is already in use.\r\n` }));
    const fresh = app.state.terminals[0].agentSessionId!;
    expect(fresh).not.toBe(first);
    expect(app.state.terminals[0].command).toBe(`claude --session-id ${fresh}`);
    await settle(1600);
    expect(writes(id)).toEqual([`claude --session-id ${first}\r`, `claude --session-id ${fresh}\r`]);
  });

  it("follows a font size zoom as the global setting", async () => {
    seed();
    const { container } = await mount();
    act(() => {
      app.actions.addTerminal("ws_1");
    });
    await settle();
    const surface = container.querySelector(".term-surface")!;
    act(() => {
      surface.dispatchEvent(new WheelEvent("wheel", { deltaY: -100, ctrlKey: true, bubbles: true, cancelable: true }));
    });
    expect(app.state.settings.terminalFontSize).toBe(16);
    expect(widgets[0].options.fontSize).toBe(16);
  });
});

describe("session start", () => {
  it("starts a pane in its project folder with the default shell and the project's environment", async () => {
    seed({
      workspaces: [{ id: "ws_1", name: "One", path: "/repo", compute: "hybrid", relayProvider: "claude" }],
      settings: { defaultShell: "/bin/bash" },
    });
    await mount();
    act(() => {
      app.actions.addTerminal("ws_1");
      app.actions.addTerminal("ws_1", { shell: "/usr/bin/fish", shellArgs: ["-l"] });
    });
    await settle();
    const [a, b] = callsOf("terminal_spawn").map((c) => c.args);
    expect(a).toMatchObject({ cwd: "/repo", shell: "/bin/bash", args: null });
    expect(b).toMatchObject({ cwd: "/repo", shell: "/usr/bin/fish", args: ["-l"] });
    expect(a.env).toMatchObject({
      HALVEX_WORKSPACE_ID: "ws_1",
      HALVEX_RELAY_ENABLED: "1",
      HALVEX_RELAY_PROVIDER: "claude",
      AIDER_CODE_THEME: "monokai",
    });
  });

  it("reports a finished pane's exit on its record", async () => {
    seed();
    await mount();
    let id = "";
    act(() => {
      id = app.actions.addTerminal("ws_1").id;
    });
    await settle();
    expect(app.state.terminals[0].status).toBe("running");
    act(() => bridge.emit("terminal://exit", { id, code: 2 }));
    expect(app.state.terminals[0]).toMatchObject({ status: "failed", exitCode: 2 });
  });
});

describe("cell bodies and chips", () => {
  it("waits for the lane, then for the session check, before a pane starts", async () => {
    let answer!: (ids: string[]) => void;
    let lane!: (v: unknown) => void;
    bridge.handle("claude_sessions_exist", () => new Promise<string[]>((r) => (answer = r)));
    bridge.handle("plugin:http|fetch", (args) =>
      String(args.url).endsWith("/solo/lanes") ? new Promise((r) => (lane = r)) : { status: 204 },
    );
    seed({
      settings: { isolatedWorktrees: true },
      workspaces: [{ id: "ws_1", name: "One", path: "/repo" }],
      workspaceBoards: { ws_1: { layout: leaf(), terminals: [{ name: "c", slotId: "s", command: "claude", agentSessionId: SID }] } },
    });
    const { container } = await mount();
    act(() => app.actions.restoreBoard("ws_1"));
    await settle();
    expect(container.textContent).toContain("Preparing isolated lane…");
    await act(async () => lane({ status: 200, body: '{"laneId":null}' }));
    await settle();
    expect(container.textContent).toContain("Resuming session…");
    expect(callsOf("terminal_spawn")).toHaveLength(0);
    await act(async () => answer([SID]));
    await settle();
    expect(callsOf("terminal_spawn")).toHaveLength(1);
    expect(writes(app.state.terminals[0].id)).toEqual([`claude --resume ${SID}\r`]);
  });

  it("polls git every 4 s for cells with a folder and shows branch and change chips", async () => {
    seed({ workspaces: [{ id: "ws_1", name: "One", path: "/repo" }] });
    const { container } = await mount();
    act(() => {
      app.actions.addTerminal("ws_1");
    });
    await settle();
    expect(callsOf("git_status_brief").map((c) => c.args)).toEqual([{ path: "/repo" }]);
    expect(container.querySelector('[title="On branch main"]')!.textContent).toContain("main");
    expect(container.querySelector('[title="2 uncommitted changes in the working tree"]')!.textContent).toContain("2 changed");
    bridge.handle("git_status_brief", () => Promise.reject("not a git repository"));
    await settle(4000);
    expect(callsOf("git_status_brief")).toHaveLength(2);
    expect(container.querySelector('[title="On branch main"]')).not.toBeNull();
    bridge.handle("git_status_brief", () => ({ branch: "dev", dirty: 1 }));
    await settle(4000);
    expect(container.querySelector('[title="1 uncommitted change in the working tree"]')).not.toBeNull();
  });

  it("asks git once per folder however many cells share it", async () => {
    seed({ workspaces: [{ id: "ws_1", name: "One", path: "/repo" }] });
    const { container } = await mount();
    act(() => {
      app.actions.addTerminal("ws_1");
      app.actions.addTerminal("ws_1");
      app.actions.addTerminal("ws_1");
    });
    await settle();
    expect(callsOf("git_status_brief").map((c) => c.args)).toEqual([{ path: "/repo" }]);
    expect(container.querySelectorAll('[title="On branch main"]')).toHaveLength(3);
    await settle(4000);
    expect(callsOf("git_status_brief")).toHaveLength(2);
  });

  it("shows the usage chip and the reasoning badge on LOCAL cells", async () => {
    seed();
    const { container } = await mount();
    let id = "";
    act(() => {
      id = app.actions.addTerminal("ws_1", { profileTag: "LOCAL" }).id;
    });
    await settle();
    act(() => bridge.emit("terminal://output", { id, data: "Tokens: 3k sent, 200 received.\n" }));
    expect(within(cellOf(container, id)).getByTitle("Tokens: 3k sent, 200 received.").textContent).toBe("↑3k ↓200");
    expect(container.querySelector(".cell-thinking")).toBeNull();
    act(() => bridge.emit("model://thinking", { active: true }));
    expect(within(cellOf(container, id)).getByTitle("The model is reasoning")).toBeTruthy();
  });
});

describe("drags, bridge block and focus requests", () => {
  it("swaps two cells dragged onto each other, but not within 5 px", async () => {
    seed();
    const { container } = await mount();
    let a = "";
    let b = "";
    act(() => {
      a = app.actions.addTerminal("ws_1").id;
      b = app.actions.addTerminal("ws_1").id;
    });
    await settle();
    const head = cellOf(container, a).querySelector(".cell-head")!;
    act(() => {
      fireEvent.pointerDown(head, { button: 0, clientX: 200, clientY: 60 });
      fireEvent.pointerMove(window, { clientX: 203, clientY: 62 });
      fireEvent.pointerUp(window);
    });
    await settle();
    expect(app.state.terminals.map((t) => t.id)).toEqual([a, b]);
    act(() => {
      fireEvent.pointerDown(head, { button: 0, clientX: 200, clientY: 60 });
      fireEvent.pointerMove(window, { clientX: 700, clientY: 300 });
    });
    expect(document.documentElement.classList.contains("is-term-dragging")).toBe(true);
    expect(cellOf(container, b).className).toContain("is-drop-target");
    act(() => {
      fireEvent.pointerUp(window);
    });
    await settle();
    expect(app.state.terminals.map((t) => t.id)).toEqual([b, a]);
    expect(document.documentElement.classList.contains("is-term-dragging")).toBe(false);
  });

  it("drags a seam and stores the final tree", async () => {
    seed();
    const { container } = await mount();
    act(() => {
      app.actions.addTerminal("ws_1");
      app.actions.addTerminal("ws_1");
    });
    await settle();
    const seam = container.querySelector<HTMLElement>('[data-seam="root-c0"]')!;
    fireEvent.pointerDown(seam, { button: 0, clientX: 500, clientY: 300 });
    fireEvent.pointerMove(window, { clientX: 580, clientY: 300 });
    expect(document.documentElement.classList.contains("is-col-resizing")).toBe(true);
    fireEvent.pointerUp(window);
    const tree = app.state.layoutByProject.ws_1 as { sizes: number[] };
    expect(tree.sizes[0]).toBeCloseTo(0.6);
    expect(tree.sizes[1]).toBeCloseTo(0.4);
    expect(app.state.projectBoards.ws_1.layout).toEqual(tree);
  });

  it("writes the bridge block for the focused cell on the next frame", async () => {
    seed({ workspaceBoards: {}, workspaces: [{ id: "ws_1", name: "One", path: "" }] });
    await mount();
    let id = "";
    act(() => {
      id = app.actions.addTerminal("ws_1").id;
    });
    await settle(20);
    const contents = String(callsOf("bridge_write").at(-1)!.args.contents);
    const lines = contents.split("\r\n");
    expect(lines.slice(0, 1)).toEqual(["[bridge]"]);
    expect(lines.slice(2, 14)).toEqual([
      "app=halvex-desktop",
      "workspace=ws_1",
      `activeId=${id}`,
      "index=0",
      "count=1",
      "maximized=0",
      `centerXFrac=${((100 + 400) / window.innerWidth).toFixed(5)}`,
      `centerYFrac=${((50 + 0.42 * 600) / window.innerHeight).toFixed(5)}`,
      `bodyLeftFrac=${(100 / window.innerWidth).toFixed(5)}`,
      `bodyTopFrac=${(50 / window.innerHeight).toFixed(5)}`,
      `bodyWidthFrac=${(800 / window.innerWidth).toFixed(5)}`,
      `bodyHeightFrac=${(600 / window.innerHeight).toFixed(5)}`,
    ]);
    expect(contents.endsWith("\r\n")).toBe(true);
  });

  it("ignores a failed bridge write and writes nothing while the board is hidden", async () => {
    seed();
    bridge.handle("bridge_write", () => Promise.reject("Command bridge_write not found"));
    await mount();
    act(() => {
      app.actions.addTerminal("ws_1");
    });
    await settle(20);
    const before = callsOf("bridge_write").length;
    expect(before).toBeGreaterThan(0);
    act(() => app.actions.setView("settings"));
    await settle(20);
    expect(callsOf("bridge_write")).toHaveLength(before);
  });

  it("focuses a pane asked for by id", async () => {
    seed();
    await mount();
    let id = "";
    act(() => {
      id = app.actions.addTerminal("ws_1").id;
    });
    await settle(20);
    const before = widgets[0].focusCount;
    act(() => {
      window.dispatchEvent(new CustomEvent("halvex:focus-terminal", { detail: id }));
    });
    await settle(20);
    expect(widgets[0].focusCount).toBe(before + 1);
  });

  it("focuses a pane on pointer-down itself, without waiting for a frame a busy page may not draw", async () => {
    seed();
    const { container } = await mount();
    let a = "";
    let b = "";
    act(() => {
      a = app.actions.addTerminal("ws_1").id;
      b = app.actions.addTerminal("ws_1").id;
      app.actions.setActiveTerminal("ws_1", a);
    });
    await settle(20);
    expect(widgets).toHaveLength(2);
    const [first, second] = widgets;
    const before = [first.focusCount, second.focusCount];
    // No timer or frame runs between the press and the checks: keys typed now must reach B.
    act(() => {
      fireEvent.pointerDown(cellOf(container, b).querySelector(".cell-body")!);
    });
    expect(second.focusCount).toBe(before[1] + 1);
    expect(first.focusCount).toBe(before[0]);
    expect(cellOf(container, b).className).toContain("is-focused");
    expect(cellOf(container, a).className).not.toContain("is-focused");
  });

  it("uses the stored tree when it fits and the even grid otherwise", async () => {
    seed();
    const { container } = await mount();
    act(() => {
      app.actions.addTerminal("ws_1");
      app.actions.addTerminal("ws_1");
      app.actions.addTerminal("ws_1");
      app.actions.setLayout("ws_1", makeSplit("row", [leaf(), leaf(), leaf()]));
    });
    await settle();
    expect(container.querySelectorAll(".board-seam.seam-row")).toHaveLength(2);
    act(() => app.actions.setLayout("ws_1", evenGrid(2)));
    await settle();
    expect(container.querySelectorAll(".board-seam")).toHaveLength(2);
  });
});

describe("renders", () => {
  it("leaves the board and its cells alone when a pane's busy flag changes, and draws a renamed cell", async () => {
    seed();
    let commits = 0;
    const { container } = render(
      <AppProvider>
        <Probe />
        <Profiler id="board" onRender={() => (commits += 1)}>
          <TerminalGrid />
        </Profiler>
      </AppProvider>,
    );
    await settle();
    let a = "";
    act(() => {
      a = app.actions.addTerminal("ws_1").id;
      app.actions.addTerminal("ws_1");
    });
    await settle();
    const before = commits;
    for (const busy of [true, false, true]) act(() => app.actions.setTerminalBusy(a, busy));
    expect(app.state.terminals.find((t) => t.id === a)?.busy).toBe(true);
    expect(commits).toBe(before);
    act(() => app.actions.renameTerminal(a, "Build"));
    expect(commits).toBe(before + 1);
    expect(within(cellOf(container, a)).getByText("Build")).toBeTruthy();
  });
});
