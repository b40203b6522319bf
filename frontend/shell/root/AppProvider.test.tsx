import { act, render } from "@testing-library/react";
import { installFakeBridge, type FakeBridge } from "../../platform/fake-bridge";
import { resetSidecarForTests } from "../../services/sidecar";
import { evenGrid, leaf, makeSplit } from "../../terminals/model/layout";
import { resetModelProxyForTests } from "../../workflows/commands/modelProxy";
import { AppProvider, useApp, type AppContextValue } from "./AppProvider";
import { INTAKE_KEY_PREFIX, STATE_KEY } from "../../state/storageKeys";

const A = "aaaaaaaa-0000-4000-8000-00000000000a";
const B = "bbbbbbbb-0000-4000-8000-00000000000b";
const UUID = "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";

let bridge: FakeBridge;
let app: AppContextValue;
let sidecarPaths: { path: string; body: unknown }[];
let existing: string[];

function Probe() {
  app = useApp();
  return null;
}

function storeDoc(doc: Record<string, unknown>): void {
  localStorage.setItem(STATE_KEY, JSON.stringify({ ...doc, settings: { reopenLastWorkspace: true, ...(doc.settings as object) } }));
}

async function mount() {
  const view = render(
    <AppProvider>
      <Probe />
    </AppProvider>,
  );
  await flush();
  return view;
}

async function flush() {
  await act(async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  });
}

const calls = (cmd: string) => bridge.calls.filter((c) => c.cmd === cmd);

beforeEach(() => {
  localStorage.clear();
  resetSidecarForTests();
  resetModelProxyForTests();
  sidecarPaths = [];
  existing = [];
  bridge = installFakeBridge({
    terminal_kill: () => null,
    claude_sessions_exist: (args) => (args.ids as string[]).filter((id) => existing.includes(id)),
    model_proxy_set_upstream: () => null,
    halvexos_url: () => "http://127.0.0.1:5280",
    halvexos_token: () => "tok",
    "plugin:http|fetch": (args) => {
      const url = String(args.url);
      sidecarPaths.push({ path: url.replace("http://127.0.0.1:5280", ""), body: JSON.parse(String(args.body)) });
      if (url.endsWith("/solo/lanes")) return { status: 200, body: JSON.stringify({ laneId: "lane_1", worktreePath: "/wt/1" }) };
      if (url.endsWith("/observe")) return { status: 200, body: JSON.stringify({ changedFiles: 4 }) };
      return { status: 204, body: "" };
    },
  });
});

afterEach(() => {
  vi.useRealTimers();
  bridge.uninstall();
  delete window.__HALVEX_MODEL_PROXY__;
});

describe("AppProvider", () => {
  it("useApp throws outside the provider", () => {
    const spy = vi.spyOn(console, "error").mockImplementation(() => {});
    const quiet = (e: ErrorEvent) => e.preventDefault();
    window.addEventListener("error", quiet);
    expect(() => render(<Probe />)).toThrow("useApp must be used within <AppProvider>");
    window.removeEventListener("error", quiet);
    spy.mockRestore();
  });

  it("derives the active project and its panes", async () => {
    await mount();
    expect(app.activeKey).toBe("__no_workspace__");
    let ws!: { id: string };
    act(() => {
      ws = app.actions.addProject("  ", "/p/x");
      app.actions.addTerminal(ws.id);
    });
    expect(app.activeProject?.name).toBe("Untitled workspace");
    expect(app.activeKey).toBe(ws.id);
    expect(app.activeProjectTerminals.map((t) => t.name)).toEqual(["Terminal 1"]);
    expect(app.activeTerminalId).toBe(app.activeProjectTerminals[0].id);
  });

  it("numbers panes across projects for the life of the page", async () => {
    await mount();
    act(() => {
      const a = app.actions.addProject("a", "/a");
      app.actions.addTerminal(a.id);
      const b = app.actions.addProject("b", "/b");
      app.actions.addTerminal(b.id, { name: "  " });
      app.actions.addTerminal(b.id, { name: " Named " });
    });
    expect(app.state.terminals.map((t) => t.name)).toEqual(["Terminal 1", "Terminal 2", "Named"]);
  });

  it("saves after the first render and whenever a persisted field changes, never for busy changes", async () => {
    const setItem = vi.spyOn(Storage.prototype, "setItem");
    const stateWrites = () => setItem.mock.calls.filter(([k]) => k === STATE_KEY).length;
    await mount();
    expect(stateWrites()).toBe(1);
    let id = "";
    act(() => {
      const w = app.actions.addProject("a", "/a");
      id = app.actions.addTerminal(w.id).id;
    });
    const afterAdd = stateWrites();
    expect(afterAdd).toBeGreaterThan(1);
    act(() => {
      app.actions.setTerminalBusy(id, true);
      app.actions.setTerminalStatus(id, "running");
    });
    expect(stateWrites()).toBe(afterAdd);
    setItem.mockRestore();
  });

  it("removing a project kills its panes, tears its lanes down and forgets its intake, even when a kill fails", async () => {
    bridge.handle("terminal_kill", () => Promise.reject("That terminal session is no longer running."));
    await mount();
    let wsId = "";
    let ids: string[] = [];
    act(() => {
      wsId = app.actions.addProject("a", "").id;
      ids = [app.actions.addTerminal(wsId).id, app.actions.addTerminal(wsId).id];
    });
    localStorage.setItem(INTAKE_KEY_PREFIX + wsId, "{}");
    act(() => app.actions.removeProject(wsId));
    await flush();
    expect(calls("terminal_kill").map((c) => c.args.id)).toEqual(ids);
    expect(sidecarPaths.map((p) => p.path)).toContain(`/solo/workspaces/${wsId}/teardown`);
    expect(localStorage.getItem(INTAKE_KEY_PREFIX + wsId)).toBeNull();
    expect(app.state.projects).toEqual([]);
    expect(app.state.terminals).toEqual([]);
  });

  it("renames projects and panes with trimmed names", async () => {
    await mount();
    let wsId = "";
    let tId = "";
    act(() => {
      wsId = app.actions.addProject("a", "").id;
      tId = app.actions.addTerminal(wsId).id;
      app.actions.renameProject(wsId, "   ");
      app.actions.renameTerminal(tId, "  Build  ");
    });
    expect(app.activeProject?.name).toBe("Untitled workspace");
    expect(app.state.terminals[0]).toMatchObject({ name: "Build", nameCustom: true });
  });

  it("a split of a claude pane copies its shell and tag and starts its own conversation", async () => {
    await mount();
    let wsId = "";
    let from = "";
    act(() => {
      wsId = app.actions.addProject("a", "").id;
      from = app.actions.addTerminal(wsId, {
        command: "claude --model opus",
        profileTag: "CLAUDE",
        shell: "/bin/bash",
        shellArgs: ["-l"],
      }).id;
      app.actions.splitTerminal(wsId, from, "col");
    });
    const [src, fresh] = app.state.terminals;
    expect(src.command).toMatch(new RegExp(`^claude --session-id ${UUID} --model opus$`));
    expect(fresh).toMatchObject({ shell: "/bin/bash", shellArgs: ["-l"], profileTag: "CLAUDE", name: "Terminal 2" });
    expect(fresh.command).toMatch(new RegExp(`^claude --session-id ${UUID} --model opus$`));
    expect(fresh.agentSessionId).not.toBe(src.agentSessionId);
    expect(app.activeTerminalId).toBe(fresh.id);
  });

  it("switching a claude pane to another model resumes its conversation under a new id; to codex it does not", async () => {
    await mount();
    let wsId = "";
    let id = "";
    let session = "";
    act(() => {
      wsId = app.actions.addProject("a", "").id;
      const t = app.actions.addTerminal(wsId, { command: "claude --model opus" });
      id = t.id;
      session = t.agentSessionId!;
    });
    act(() => app.actions.switchTerminalAgent(id, "claude --model sonnet", "CLAUDE", { resume: true }));
    const t = app.state.terminals[0];
    expect(t.id).not.toBe(id);
    expect(t.id).toMatch(/^term_/);
    expect(t).toMatchObject({ command: `claude --resume ${session} --model sonnet`, agentSessionId: session, resolvingSession: true });
    expect(calls("terminal_kill").map((c) => c.args.id)).toEqual([id]);
    act(() => app.actions.switchTerminalAgent(t.id, "codex", "CODEX", { resume: false }));
    expect(app.state.terminals[0]).toMatchObject({ command: "codex", profileTag: "CODEX" });
    expect(app.state.terminals[0].agentSessionId).toBeUndefined();
    act(() => app.actions.switchTerminalAgent("term_gone", "codex"));
    expect(calls("terminal_kill")).toHaveLength(2);
  });
});

describe("restoreBoard", () => {
  const board = (terminals: unknown[], layout: unknown = evenGrid(terminals.length)) => ({ layout, terminals });

  it("resumes each claude pane's own conversation, or starts a fresh one when it is gone", async () => {
    existing = [A];
    storeDoc({
      workspaces: [{ id: "ws_1", name: "p", path: "" }],
      activeWorkspaceId: "ws_1",
      settings: { resumeAgentSessions: true, reopenAgents: false },
      workspaceBoards: {
        ws_1: board(
          [
            {
              name: "One",
              nameCustom: true,
              slotId: "slot_1",
              command: `claude --session-id ${A} --model opus`,
              agentSessionId: A,
              profileTag: "CLAUDE",
            },
            { name: "Two", slotId: "slot_2", command: `claude --session-id ${B}`, agentSessionId: B, profileTag: "CLAUDE" },
            { name: "Three", slotId: "slot_3", command: "codex", profileTag: "CODEX" },
            { name: "Four", slotId: "slot_4", shell: "/bin/bash", profileTag: "Bash" },
          ],
          makeSplit("col", [leaf(), leaf(), leaf(), leaf()]),
        ),
      },
    });
    await mount();
    act(() => app.actions.restoreBoard("ws_1"));
    await flush();

    expect(calls("claude_sessions_exist").map((c) => c.args.ids)).toEqual([[A, B]]);
    const [one, two, three, four] = app.state.terminals;
    expect(one).toMatchObject({
      name: "One",
      nameCustom: true,
      slotId: "slot_1",
      command: `claude --resume ${A} --model opus`,
      agentSessionId: A,
      profileTag: "CLAUDE",
    });
    expect(one.resolvingSession).toBeUndefined();
    expect(two.agentSessionId).not.toBe(B);
    expect(two.command).toBe(`claude --session-id ${two.agentSessionId}`);
    expect(two.resolvingSession).toBeUndefined();
    expect(three).toMatchObject({ command: "codex", profileTag: "CODEX" });
    expect(four).toMatchObject({ shell: "/bin/bash", profileTag: "Bash" });
    expect(four.command).toBeUndefined();
    expect(app.state.layoutByProject.ws_1).toEqual(makeSplit("col", [leaf(), leaf(), leaf(), leaf()]));
    expect(app.activeTerminalId).toBe(one.id);
    expect(app.state.projectBoards.ws_1.terminals[1].agentSessionId).toBe(two.agentSessionId);
  });

  it("treats a failed session check as no conversation found", async () => {
    bridge.handle("claude_sessions_exist", () => Promise.reject("boom"));
    storeDoc({
      workspaces: [{ id: "ws_1", name: "p", path: "" }],
      workspaceBoards: { ws_1: board([{ name: "x", slotId: "s", command: `claude --session-id ${A}`, agentSessionId: A }]) },
    });
    await mount();
    act(() => app.actions.restoreBoard("ws_1"));
    await flush();
    const [t] = app.state.terminals;
    expect(t.agentSessionId).not.toBe(A);
    expect(t.command).toBe(`claude --session-id ${t.agentSessionId}`);
  });

  it("tolerates a pane that is gone before its session check answers", async () => {
    let answer!: (ids: string[]) => void;
    bridge.handle("claude_sessions_exist", () => new Promise<string[]>((r) => (answer = r)));
    storeDoc({
      workspaces: [{ id: "ws_1", name: "p", path: "" }],
      workspaceBoards: { ws_1: board([{ name: "x", slotId: "s", command: "claude", agentSessionId: A }]) },
    });
    await mount();
    act(() => app.actions.restoreBoard("ws_1"));
    await flush();
    act(() => app.actions.removeProject("ws_1"));
    await act(async () => answer([A]));
    await flush();
    expect(app.state.terminals).toEqual([]);
    expect(app.state.projects).toEqual([]);
  });

  it.each([
    [false, false, { pendingCommand: "codex", command: undefined, profileTag: undefined }],
    [false, true, { command: "codex", pendingCommand: undefined, profileTag: "CODEX" }],
    [true, false, { command: "codex", pendingCommand: undefined, profileTag: "CODEX" }],
  ])("resume %s, reopen %s", async (resume, reopen, expected) => {
    storeDoc({
      workspaces: [{ id: "ws_1", name: "p", path: "" }],
      settings: { resumeAgentSessions: resume, reopenAgents: reopen },
      workspaceBoards: { ws_1: board([{ name: "x", slotId: "s", command: "codex", profileTag: "CODEX" }]) },
    });
    await mount();
    act(() => app.actions.restoreBoard("ws_1"));
    const [t] = app.state.terminals;
    expect(t.command).toBe(expected.command);
    expect(t.pendingCommand).toBe(expected.pendingCommand);
    expect(t.profileTag).toBe(expected.profileTag);
  });

  it("without resume a claude pane gets a fresh conversation id", async () => {
    storeDoc({
      workspaces: [{ id: "ws_1", name: "p", path: "" }],
      settings: { resumeAgentSessions: false, reopenAgents: true },
      workspaceBoards: { ws_1: board([{ name: "x", slotId: "s", command: `claude --session-id ${A}`, agentSessionId: A }]) },
    });
    await mount();
    act(() => app.actions.restoreBoard("ws_1"));
    expect(app.state.terminals[0].agentSessionId).not.toBe(A);
    expect(app.state.terminals[0].resolvingSession).toBeUndefined();
  });

  it("drops a code-agent command when no AI machine is set, and keeps it with one", async () => {
    const doc = {
      workspaces: [{ id: "ws_1", name: "p", path: "" }],
      workspaceBoards: { ws_1: board([{ name: "x", slotId: "s", command: "halvex://code-agent --model q", profileTag: "LOCAL" }]) },
    };
    storeDoc(doc);
    const view = await mount();
    act(() => app.actions.restoreBoard("ws_1"));
    expect(app.state.terminals[0].command).toBeUndefined();
    expect(app.state.terminals[0].profileTag).toBe("LOCAL");
    view.unmount();
    storeDoc({ ...doc, settings: { machines: [{ id: "machine_1", endpoint: "http://box:1234" }] } });
    await mount();
    act(() => app.actions.restoreBoard("ws_1"));
    expect(app.state.terminals[0].command).toBe("halvex://code-agent --model q");
  });

  it("does nothing for a project without a saved board", async () => {
    storeDoc({ workspaces: [{ id: "ws_1", name: "p", path: "" }], workspaceBoards: { ws_1: board([]) } });
    await mount();
    const before = app.state;
    act(() => {
      app.actions.restoreBoard("ws_1");
      app.actions.restoreBoard("ws_none");
    });
    expect(app.state).toBe(before);
  });
});

describe("side effects", () => {
  it("points the model proxy at the default machine and follows changes", async () => {
    window.__HALVEX_MODEL_PROXY__ = "http://127.0.0.1:4555";
    storeDoc({ settings: { machines: [{ id: "machine_1", endpoint: "http://box:1234/v1" }], defaultMachineId: "machine_1" } });
    await mount();
    expect(calls("model_proxy_set_upstream").map((c) => c.args.upstream)).toEqual(["http://box:1234"]);
    act(() => app.actions.updateSettings({ machines: [{ ...app.state.settings.machines[0], endpoint: "http://other" }] }));
    await flush();
    expect(calls("model_proxy_set_upstream").map((c) => c.args.upstream)).toEqual(["http://box:1234", "http://other"]);
  });

  it("busy events reach the panes, and an idle pane's lane is observed 600 ms later", async () => {
    vi.useFakeTimers();
    storeDoc({ workspaces: [{ id: "ws_1", name: "p", path: "/repo" }], settings: { isolatedWorktrees: true } });
    await mount();
    let id = "";
    act(() => {
      id = app.actions.addTerminal("ws_1", { command: "claude" }).id;
    });
    await flush();
    expect(app.state.laneByTerminal[id]).toMatchObject({ phase: "ready", laneId: "lane_1", worktreePath: "/wt/1" });
    const lanePost = sidecarPaths.find((p) => p.path === "/solo/lanes")!;
    expect(lanePost.body).toMatchObject({ workspaceId: "ws_1", terminalId: id, resume: true, repoPath: "/repo", isAgentLane: true });

    act(() => bridge.emit("terminal://busy", { id, busy: true }));
    expect(app.state.terminals[0].busy).toBe(true);
    act(() => bridge.emit("terminal://busy", { id, busy: false }));
    act(() => bridge.emit("terminal://busy", { id, busy: true }));
    act(() => bridge.emit("terminal://busy", { id, busy: false }));
    await act(async () => {
      vi.advanceTimersByTime(599);
    });
    expect(sidecarPaths.filter((p) => p.path.endsWith("/observe"))).toHaveLength(0);
    await act(async () => {
      vi.advanceTimersByTime(1);
    });
    await flush();
    expect(sidecarPaths.filter((p) => p.path === "/solo/lanes/lane_1/observe")).toHaveLength(1);
    expect(app.state.laneByTerminal[id].changed).toBe(4);
  });

  it.each([
    [false, undefined, "disabled"],
    [true, "fail", "disabled"],
    [true, "none", "disabled"],
    [true, "ok", "ready"],
  ])("isolated worktrees %s, sidecar %s → lane %s", async (isolated, sidecar, phase) => {
    if (sidecar === "fail") bridge.handle("plugin:http|fetch", () => Promise.reject("refused"));
    if (sidecar === "none") bridge.handle("plugin:http|fetch", () => ({ status: 200, body: '{"laneId":null}' }));
    storeDoc({
      workspaces: [
        { id: "ws_1", name: "p", path: "/repo" },
        { id: "ws_2", name: "q", path: "" },
      ],
      settings: { isolatedWorktrees: isolated },
    });
    await mount();
    let id = "";
    let other = "";
    act(() => {
      id = app.actions.addTerminal("ws_1").id;
      other = app.actions.addTerminal("ws_2").id;
    });
    await flush();
    expect(app.state.laneByTerminal[id].phase).toBe(phase);
    expect(app.state.laneByTerminal[other]).toBeUndefined();
  });

  it("tears down a lane that arrives after its pane closed", async () => {
    let answer!: (v: unknown) => void;
    bridge.handle("plugin:http|fetch", (args) => {
      const url = String(args.url);
      sidecarPaths.push({ path: url.replace("http://127.0.0.1:5280", ""), body: null });
      if (url.endsWith("/solo/lanes")) return new Promise((r) => (answer = r));
      return { status: 204, body: "" };
    });
    storeDoc({ workspaces: [{ id: "ws_1", name: "p", path: "/repo" }], settings: { isolatedWorktrees: true } });
    await mount();
    let id = "";
    act(() => {
      id = app.actions.addTerminal("ws_1").id;
    });
    await flush();
    expect(app.state.laneByTerminal[id].phase).toBe("provisioning");
    act(() => app.actions.removeTerminal(id));
    await act(async () => answer({ status: 200, body: '{"laneId":"late","worktreePath":"/wt"}' }));
    await flush();
    expect(app.state.laneByTerminal).toEqual({});
    expect(sidecarPaths.filter((p) => p.path === `/solo/terminals/${id}/teardown`)).toHaveLength(2);
  });

  it("reconciles lanes once, 4 s after start, even with no panes", async () => {
    vi.useFakeTimers();
    await mount();
    await act(async () => {
      vi.advanceTimersByTime(3_999);
    });
    expect(sidecarPaths.filter((p) => p.path === "/solo/reconcile")).toHaveLength(0);
    await act(async () => {
      vi.advanceTimersByTime(1);
    });
    await flush();
    await act(async () => {
      vi.advanceTimersByTime(10_000);
    });
    await flush();
    const rec = sidecarPaths.filter((p) => p.path === "/solo/reconcile");
    expect(rec).toEqual([{ path: "/solo/reconcile", body: { live: [] } }]);
  });

  it("groups live panes by project for the reconcile", async () => {
    vi.useFakeTimers();
    storeDoc({ workspaces: [{ id: "ws_1", name: "p", path: "" }] });
    await mount();
    let ids: string[] = [];
    act(() => {
      ids = [app.actions.addTerminal("ws_1").id, app.actions.addTerminal("ws_1").id];
    });
    await act(async () => {
      vi.advanceTimersByTime(4_000);
    });
    await flush();
    const [rec] = sidecarPaths.filter((p) => p.path === "/solo/reconcile");
    expect(rec.body).toEqual({ live: [{ workspaceId: "ws_1", terminalIds: ids, slotIds: app.state.terminals.map((t) => t.slotId) }] });
  });

  it("drops the visible panes' marks when the window regains the focus", async () => {
    storeDoc({ workspaces: [{ id: "ws_1", name: "p", path: "" }], activeWorkspaceId: "ws_1" });
    const hasFocus = vi.spyOn(document, "hasFocus").mockReturnValue(false);
    await mount();
    let id = "";
    act(() => {
      id = app.actions.addTerminal("ws_1").id;
      app.actions.setTerminalStatus(id, "exited", 0);
    });
    expect(app.state.unreadTerminalCompletions).toEqual({ [id]: true });
    hasFocus.mockReturnValue(true);
    act(() => {
      window.dispatchEvent(new Event("focus"));
    });
    expect(app.state.unreadTerminalCompletions).toEqual({});
    hasFocus.mockRestore();
  });
});
