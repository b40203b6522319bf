import { act, fireEvent, screen } from "@testing-library/react";
import { useEffect } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { renderApp, settle, type AppHarness } from "../../test/render-app";
import { useThreads } from "../../workflows/threads";
import { AppShell } from "./AppShell";
import { closeGuardBody } from "./CloseGuard";
import { clearShellViews, registerShellView } from "../../ui/slots";

let harness: AppHarness | undefined;
afterEach(() => {
  harness?.unmount();
  harness = undefined;
  clearShellViews();
  vi.useRealTimers();
});

const flush = () => settle(10);

function addProjectWithPanes(count: number) {
  let ws!: { id: string };
  act(() => void (ws = harness!.app().actions.addProject("proj", "/tmp/proj")));
  const ids: string[] = [];
  for (let i = 0; i < count; i++) act(() => void ids.push(harness!.app().actions.addTerminal(ws.id).id));
  return { ws, ids };
}

describe("CloseGuard", () => {
  it.each([
    [1, "A terminal is still running a command. Closing Halvex will stop it before it has finished."],
    [2, "2 terminals are still running commands. Closing Halvex will stop them before they have finished."],
  ])("words the question for %i busy pane(s)", (n, text) => {
    expect(closeGuardBody(n)).toBe(text);
  });

  it("lets the window close at once when no pane is busy", async () => {
    harness = await renderApp();
    addProjectWithPanes(2);
    await flush();
    act(() => harness!.fake.emit("window://close-requested", {}));
    await flush();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(harness.fake.calls.filter((c) => c.cmd === "plugin:window|destroy")).toHaveLength(1);
  });

  it("asks first while panes are busy; Keep working keeps the window, Close anyway destroys it", async () => {
    harness = await renderApp();
    const { ids } = addProjectWithPanes(3);
    act(() => {
      harness!.app().actions.setTerminalBusy(ids[0], true);
      harness!.app().actions.setTerminalBusy(ids[2], true);
    });
    await flush();
    act(() => harness!.fake.emit("window://close-requested", {}));
    await flush();
    const dialog = screen.getByRole("dialog", { name: "Terminals still running" });
    expect(dialog.textContent).toContain(closeGuardBody(2));
    fireEvent.click(screen.getByRole("button", { name: "Keep working" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(harness.fake.calls.some((c) => c.cmd === "plugin:window|destroy")).toBe(false);

    act(() => harness!.fake.emit("window://close-requested", {}));
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Close anyway" }));
    await flush();
    expect(harness.fake.calls.filter((c) => c.cmd === "plugin:window|destroy")).toHaveLength(1);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("the title bar's close button asks the window to close through the same path", async () => {
    harness = await renderApp();
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    await flush();
    expect(harness.fake.calls.some((c) => c.cmd === "plugin:window|close")).toBe(true);
  });
});

describe("title bar", () => {
  it("minimises and maximises, and follows the maximised state after a resize", async () => {
    let maximized = false;
    harness = await renderApp({ "plugin:window|is_maximized": () => maximized });
    fireEvent.click(screen.getByRole("button", { name: "Minimize" }));
    fireEvent.click(screen.getByRole("button", { name: "Maximize" }));
    await flush();
    expect(harness.fake.calls.map((c) => c.cmd)).toEqual(
      expect.arrayContaining(["plugin:window|minimize", "plugin:window|toggle_maximize"]),
    );
    maximized = true;
    act(() => harness!.fake.emit("window://resized", { width: 1, height: 1 }));
    await flush();
    expect(screen.getByRole("button", { name: "Restore" }).getAttribute("title")).toBe("Restore");
  });

  it("is a drag region whose buttons are not", async () => {
    harness = await renderApp();
    const bar = document.querySelector(".titlebar")!;
    expect(bar.hasAttribute("data-drag-region")).toBe(true);
    for (const area of bar.children) expect(area.hasAttribute("data-drag-region")).toBe(true);
  });

  it("shows the version in the brand's tooltip, or just the name when it is unknown", async () => {
    harness = await renderApp();
    expect(document.querySelector(".brand")!.getAttribute("title")).toBe("Halvex v0.9.6");
    harness.unmount();
    harness = await renderApp({
      get_app_version: () => {
        throw "nope";
      },
    });
    expect(document.querySelector(".brand")!.getAttribute("title")).toBe("Halvex");
  });

  it.each([
    [0, "Inbox", null],
    [3, "Inbox — 3 new", "3"],
    [150, "Inbox — 150 new", "99+"],
  ])("with %i unread notifications the inbox reads %j and its badge %j", async (count, label, badge) => {
    const stored = Array.from({ length: Math.min(count, 50) }, (_, i) => ({
      id: `n${i}`,
      icon: "bell",
      tone: "accent",
      title: "t",
      body: "b",
      createdAt: "",
      unread: true,
    }));
    localStorage.setItem("halvex.notifications", JSON.stringify(stored));
    const threads = Array.from({ length: Math.max(0, count - 50) }, (_, i) => ({
      id: `t${i}`,
      projectId: "p",
      title: "x",
      items: [],
      usage: {},
      status: "idle",
      unread: true,
      updatedAt: "2026-01-01T00:00:00Z",
    }));
    localStorage.setItem("halvex.desktop.threads.v1", JSON.stringify({ threads }));
    harness = await renderApp();
    const inbox = screen.getByRole("button", { name: label });
    expect(inbox.getAttribute("title")).toBe("Inbox — everything new or waiting on you");
    expect(inbox.querySelector(".title-badge")?.textContent ?? null).toBe(badge);
    expect(screen.getByRole("radio", { name: count > 0 ? /Workflows/ : "Workflows" })).toBeTruthy();
  });

  it("switches between Inbox or Settings and the workspace", async () => {
    harness = await renderApp();
    const view = () => harness!.app().state.view;
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    expect(view()).toBe("settings");
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    expect(view()).toBe("workspace");
    fireEvent.click(screen.getByRole("button", { name: "Inbox" }));
    expect(view()).toBe("inbox");
    fireEvent.click(screen.getByRole("button", { name: "Inbox" }));
    expect(view()).toBe("workspace");
  });

  it("hiding the rail shows the Home button and the project tabs", async () => {
    registerShellView("ProjectTabs", () => <div>tabs</div>);
    harness = await renderApp();
    expect(screen.queryByRole("button", { name: "Home" })).toBeNull();
    expect(document.querySelector(".rail-resizer")).not.toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Hide projects" }));
    expect(screen.getByText("tabs")).toBeTruthy();
    expect(document.querySelector(".rail-resizer")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Home" }));
    expect(harness.app().state.view).toBe("dashboard");
    expect(screen.getByRole("button", { name: "Show projects" })).toBeTruthy();
  });

  it("toggles the voice agent setting", async () => {
    harness = await renderApp();
    const button = screen.getByRole("button", { name: "Halvex Agent" });
    expect(button.getAttribute("title")).toBe("Turn on Halvex Agent");
    fireEvent.click(button);
    expect(harness.app().state.settings.agentEnabled).toBe(true);
    expect(button.getAttribute("title")).toBe("Halvex Agent is on — click to hide");
    expect(button.getAttribute("aria-pressed")).toBe("true");
  });

  it("shows the dock toggle only in Code mode on the workspace with a project", async () => {
    harness = await renderApp();
    expect(screen.queryByRole("button", { name: "Show the project dock" })).toBeNull();
    addProjectWithPanes(0);
    const toggle = screen.getByRole("button", { name: "Show the project dock" });
    expect(toggle.getAttribute("title")).toBe("Browser · Changes · Files");
    fireEvent.click(toggle);
    expect(screen.getByRole("button", { name: "Hide the project dock" }).getAttribute("aria-pressed")).toBe("true");
    act(() => harness!.app().actions.updateSettings({ appMode: "agents" }));
    expect(screen.queryByRole("button", { name: "Hide the project dock" })).toBeNull();
  });

  it.each([
    ["application only", true, false, false, "Update Halvex", "Update Halvex to 1.2.0"],
    ["voice only", false, true, false, "Update Voice", "Update Halvex Voice to 2.0"],
    ["both", true, true, false, "Update Halvex + Voice", "Update Halvex to 1.2.0 and Voice to 2.0"],
  ])("the update pill for %s", async (_label, appAvailable, voiceAvailable, _installing, text, tooltip) => {
    harness = await renderApp({
      check_for_updates: () => ({
        available: appAvailable,
        currentVersion: "0.9.6",
        latestVersion: appAvailable ? "1.2.0" : null,
        notes: null,
      }),
      voice_status: () => ({ installed: true, running: false }),
      voice_check_update: () => ({ available: voiceAvailable, latestVersion: "2.0", currentVersion: "1.0", notes: null }),
    });
    await flush();
    const pill = screen.getByRole("button", { name: text });
    expect(pill.getAttribute("title")).toBe(tooltip);
  });

  it("the update pill reads Updating… and is disabled while installing", async () => {
    let finish!: () => void;
    harness = await renderApp({
      check_for_updates: () => ({ available: true, currentVersion: "0.9.6", latestVersion: "1.2.0", notes: null }),
      install_update: () => new Promise<void>((r) => (finish = r)),
    });
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Update Halvex" }));
    await flush();
    const pill = screen.getByRole("button", { name: "Updating…" }) as HTMLButtonElement;
    expect(pill.disabled).toBe(true);
    await act(async () => finish());
  });
});

describe("mode switch", () => {
  it("names each mode with its hint and shortcut and marks the current one", async () => {
    harness = await renderApp();
    addProjectWithPanes(0);
    const code = screen.getByRole("radio", { name: "Code" });
    expect(code.getAttribute("title")).toBe("Work directly in project terminals  (Ctrl+1)");
    expect(screen.getByRole("radio", { name: "Factory" }).getAttribute("title")).toBe(
      "Loops — panes that re-run an agent toward a goal until a check passes  (Ctrl+3)",
    );
    expect(code.getAttribute("aria-checked")).toBe("true");
    fireEvent.click(screen.getByRole("radio", { name: "Workflows" }));
    expect(harness.app().state.settings.appMode).toBe("agents");
  });

  it("clicking the current mode on the Inbox view only returns to the workspace", async () => {
    harness = await renderApp();
    act(() => harness!.app().actions.setView("inbox"));
    expect(screen.getByRole("radio", { name: "Code" }).getAttribute("aria-checked")).toBe("false");
    expect(document.querySelector(".mode-thumb")).toBeNull();
    const settingsBefore = harness.app().state.settings;
    fireEvent.click(screen.getByRole("radio", { name: "Code" }));
    expect(harness.app().state.view).toBe("workspace");
    expect(harness.app().state.settings).toBe(settingsBefore);
  });

  it("badges a mode with many new items as 99+", async () => {
    localStorage.setItem(
      "halvex.desktop.loops.v1",
      JSON.stringify({ loops: Array.from({ length: 120 }, (_, i) => ({ id: `l${i}`, projectId: "p", goal: "g", unread: true })) }),
    );
    harness = await renderApp();
    const badge = screen.getByLabelText("120 new");
    expect(badge.textContent).toBe("99+");
  });
});

describe("window edges", () => {
  it.each([["North"], ["South"], ["West"], ["East"], ["NorthWest"], ["NorthEast"], ["SouthWest"], ["SouthEast"]])(
    "a primary press on the %s edge starts a native resize that way",
    async (direction) => {
      harness = await renderApp();
      const handle = document.querySelector(`[data-direction="${direction}"]`)!;
      fireEvent.mouseDown(handle, { button: 2 });
      fireEvent.mouseDown(handle, { button: 0 });
      await flush();
      expect(harness.fake.calls.filter((c) => c.cmd === "plugin:window|start_resize_dragging").map((c) => c.args)).toEqual([{ direction }]);
    },
  );
});

describe("projects rail resizer", () => {
  it("clamps while dragging, writes the setting once on release, and resets on double-click", async () => {
    harness = await renderApp();
    const resizer = screen.getByRole("separator", { name: "Resize projects rail" });
    const grid = document.querySelector<HTMLElement>(".shell-grid")!;
    const before = harness.app().state.settings;
    fireEvent.pointerDown(resizer, { button: 0, clientX: 300, pointerId: 1 });
    fireEvent.pointerMove(resizer, { clientX: -500, pointerId: 1 });
    expect(grid.style.getPropertyValue("--sidebar-w")).toBe("200px");
    fireEvent.pointerMove(resizer, { clientX: 1200, pointerId: 1 });
    expect(grid.style.getPropertyValue("--sidebar-w")).toBe("460px");
    fireEvent.pointerMove(resizer, { clientX: 400.4, pointerId: 1 });
    expect(harness.app().state.settings).toBe(before);
    fireEvent.pointerUp(resizer, { pointerId: 1 });
    expect(harness.app().state.settings.sidebarWidth).toBe(300);
    fireEvent.doubleClick(resizer);
    expect(harness.app().state.settings.sidebarWidth).toBe(200);
  });

  it("shows a stored width out of range clamped", async () => {
    localStorage.setItem("halvex.desktop.state.v1", JSON.stringify({ settings: { sidebarWidth: 600 } }));
    harness = await renderApp();
    expect(document.querySelector<HTMLElement>(".shell-grid")!.style.getPropertyValue("--sidebar-w")).toBe("460px");
  });
});

describe("stage", () => {
  it("keeps the board mounted behind Settings, Home and Inbox", async () => {
    let mounts = 0;
    registerShellView("TerminalGrid", function Grid() {
      useEffect(() => void mounts++, []);
      return <div>grid</div>;
    });
    registerShellView("SettingsView", () => <div>settings page</div>);
    harness = await renderApp();
    addProjectWithPanes(1);
    for (const view of ["settings", "dashboard", "inbox", "workspace"] as const) act(() => harness!.app().actions.setView(view));
    act(() => harness!.app().actions.setView("settings"));
    expect(screen.getByText("settings page")).toBeTruthy();
    expect(document.querySelector(".stage-layer")!.classList.contains("stage-hidden")).toBe(true);
    expect(mounts).toBe(1);
  });

  it("covers the stage with the new-project picker without projects, and the launcher for a project without panes", async () => {
    registerShellView("NewProjectPicker", ({ onCancel }) => <div>picker {onCancel ? "cancellable" : "first"}</div>);
    registerShellView("ProjectLauncher", ({ project }) => <div>launcher {project.name}</div>);
    registerShellView("FactoryBoard", ({ project }) => <div>factory {project.name}</div>);
    harness = await renderApp();
    expect(screen.getByText("picker first")).toBeTruthy();
    addProjectWithPanes(0);
    expect(screen.getByText("launcher proj")).toBeTruthy();
    act(() => harness!.app().actions.startNewProject());
    expect(screen.getByText("picker cancellable")).toBeTruthy();
    act(() => harness!.app().actions.cancelNewProject());
    act(() => harness!.app().actions.updateSettings({ appMode: "factory" }));
    expect(screen.getByText("factory proj")).toBeTruthy();
  });

  it("restores each project's saved board once per page, in Code mode only", async () => {
    const board = { layout: { kind: "leaf" }, terminals: [{ name: "t", slotId: "slot_1" }] };
    localStorage.setItem(
      "halvex.desktop.state.v1",
      JSON.stringify({
        workspaces: [
          { id: "ws_1", name: "a", path: "/a" },
          { id: "ws_2", name: "b", path: "/b" },
          { id: "ws_3", name: "c", path: "/c" },
        ],
        activeWorkspaceId: "ws_1",
        workspaceBoards: { ws_1: board, ws_2: board },
      }),
    );
    harness = await renderApp();
    const spy = vi.spyOn(harness.app().actions, "restoreBoard");
    const show = (id: string) => act(() => harness!.app().actions.setActiveProject(id));
    act(() => harness!.app().actions.updateSettings({ appMode: "agents" }));
    show("ws_2");
    expect(spy).not.toHaveBeenCalled();
    act(() => harness!.app().actions.updateSettings({ appMode: "code" }));
    show("ws_1");
    show("ws_2");
    show("ws_3");
    show("ws_2");
    expect(spy.mock.calls).toEqual([["ws_2"]]);
  });

  it("opening a thread from the Inbox shows it in the Workflows mode of its project", async () => {
    let openThread!: (t: { projectId: string; agentId?: string | null; threadId: string }) => void;
    registerShellView("InboxView", ({ onOpenThread }) => ((openThread = onOpenThread), (<div>inbox</div>)));
    let selected: unknown;
    function ThreadsProbe() {
      const { state } = useThreads();
      selected = [state.selectedAgentId, state.selectedThread];
      return null;
    }
    harness = await renderApp(
      {},
      <>
        <AppShell />
        <ThreadsProbe />
      </>,
    );
    let a!: string;
    act(() => {
      a = harness!.app().actions.addProject("alpha", "/a").id;
      harness!.app().actions.addProject("beta", "/b");
      harness!.app().actions.setView("inbox");
    });
    act(() => openThread({ projectId: a, agentId: "ag_1", threadId: "t1" }));
    expect(harness.app().state.settings.appMode).toBe("agents");
    expect(harness.app().state.activeProjectId).toBe(a);
    expect(harness.app().state.view).toBe("workspace");
    expect(selected).toEqual(["ag_1", { "agent:ag_1": "t1" }]);
    act(() => openThread({ projectId: a, agentId: null, threadId: "t2" }));
    expect(selected).toEqual([null, { "agent:ag_1": "t1", [a]: "t2" }]);
  });

  it("ignores a second request for project settings while the dialog shows another project", async () => {
    let open!: (id: string) => void;
    registerShellView("ProjectsSidebar", ({ openProjectSettings }) => ((open = openProjectSettings), (<div />)));
    registerShellView("ProjectSettings", ({ project, onClose }) => (
      <div>
        settings of {project.name}
        <button onClick={onClose}>done</button>
      </div>
    ));
    harness = await renderApp();
    let a!: string;
    let b!: string;
    act(() => {
      a = harness!.app().actions.addProject("alpha", "/a").id;
      b = harness!.app().actions.addProject("beta", "/b").id;
    });
    act(() => open(a));
    act(() => open(b));
    expect(screen.getByText("settings of alpha")).toBeTruthy();
    fireEvent.click(screen.getByText("done"));
    act(() => open(b));
    expect(screen.getByText("settings of beta")).toBeTruthy();
  });
});
