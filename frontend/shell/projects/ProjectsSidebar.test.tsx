import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetIntakeForTests } from "../../services/intake";
import { resetSidecarForTests } from "../../services/sidecar";
import { leaf } from "../../terminals/model/layout";
import { THREADS_KEY } from "../../workflows/threads";
import { renderApp, settle, type AppHarness } from "../../test/render-app";
import { INTAKE_KEY_PREFIX, PROJECTS_EXPANDED_KEY, SIDEBAR_SCROLL_KEY, STATE_KEY } from "../../state";
import { ProjectsSidebar } from "./ProjectsSidebar";
import { resetWorkflowFocusForTests, takeWorkflowFocusRequest } from "../../ui/workflowFocus";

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

function storeState(doc: Record<string, unknown>, settings: Record<string, unknown> = {}): void {
  localStorage.setItem(STATE_KEY, JSON.stringify({ ...doc, settings: { reopenLastWorkspace: true, ...settings } }));
}

let h: AppHarness;
let dialogAnswer: () => unknown;
let sidecarPaths: string[];
const openSettings = vi.fn();

async function mountRail(): Promise<AppHarness> {
  h = await renderApp(
    {
      "plugin:dialog|open": () => dialogAnswer(),
      terminal_kill: () => null,
      reveal_in_file_manager: () => null,
      open_in_vscode: () => Promise.reject("Couldn't start `code`: No such file or directory"),
      halvexos_url: () => "http://127.0.0.1:5280",
      halvexos_token: () => "tok",
      "plugin:http|fetch": (args) => {
        sidecarPaths.push(String(args.url).replace("http://127.0.0.1:5280", ""));
        return { status: 200, statusText: "OK", headers: [], body: "" };
      },
    },
    <ProjectsSidebar onOpenProjectSettings={openSettings} />,
  );
  return h;
}

const rows = () => [...document.querySelectorAll<HTMLElement>("[data-project-row]")];
const rowOf = (name: string) => rows().find((r) => r.querySelector(".project-name")?.textContent === name)!;
const names = () => h.app().state.projects.map((w) => w.name);

beforeEach(() => {
  dialogAnswer = () => null;
  sidecarPaths = [];
  openSettings.mockReset();
  resetSidecarForTests();
  resetIntakeForTests();
  resetWorkflowFocusForTests();
});
afterEach(() => h?.unmount());

describe("connecting folders", () => {
  it("adds a project once per folder and selects it when the same folder comes again", async () => {
    await mountRail();
    dialogAnswer = () => "/home/u/web";
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Connect a folder" })));
    await settle();
    const dialogCalls = h.fake.calls.filter((c) => c.cmd === "plugin:dialog|open");
    expect(dialogCalls.map((c) => c.args)).toEqual([{ directory: true, title: "Choose a project folder", multiple: false }]);
    expect(names()).toEqual(["web"]);
    const first = h.app().state.projects[0];
    expect(h.app().state.folderHistory).toMatchObject([{ path: "/home/u/web", name: "web", useCount: 1 }]);

    // Connect something else, then the first folder again in another spelling.
    dialogAnswer = () => "/home/u/api";
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Connect a folder" })));
    await settle();
    expect(h.app().activeProject?.name).toBe("api");
    for (const again of ["/home/u/web", "/home/u/web/", "\\home\\u\\web"]) {
      dialogAnswer = () => again;
      await act(async () => fireEvent.click(screen.getByRole("button", { name: "Connect a folder" })));
      await settle();
      expect(names()).toEqual(["api", "web"]);
      expect(h.app().activeProject?.id).toBe(first.id);
    }
    expect(h.app().state.folderHistory.map((f) => [f.path, f.useCount])).toEqual([
      ["/home/u/api", 1],
      ["/home/u/web", 1],
    ]);
  });

  it("folders that differ only in letter case are two projects", async () => {
    await mountRail();
    for (const path of ["/home/u/Proj", "/home/u/proj"]) {
      dialogAnswer = () => path;
      await act(async () => fireEvent.click(screen.getByRole("button", { name: "Connect a folder" })));
      await settle();
    }
    expect(h.app().state.projects.map((w) => [w.name, w.path])).toEqual([
      ["proj", "/home/u/proj"],
      ["Proj", "/home/u/Proj"],
    ]);
    expect(rows()).toHaveLength(2);
  });

  it.each([
    ["a cancelled dialog", () => null],
    ["a failing dialog", () => Promise.reject("dialog unavailable")],
  ])("%s leaves everything as it was", async (_what, answer) => {
    storeState({ workspaces: [project("ws_a", "web")], activeWorkspaceId: "ws_a" });
    await mountRail();
    const before = h.app().state;
    dialogAnswer = answer;
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Connect a folder" })));
    await settle();
    expect(h.app().state.projects).toBe(before.projects);
    expect(h.app().state.folderHistory).toBe(before.folderHistory);
  });
});

describe("removing a project", () => {
  it("asks first, then removes it with its panes, lanes and per-project keys, keeping the others'", async () => {
    storeState({ workspaces: [project("ws_a", "web"), project("ws_b", "api")], activeWorkspaceId: "ws_a" });
    localStorage.setItem(INTAKE_KEY_PREFIX + "ws_a", '{"cards":[]}');
    localStorage.setItem(INTAKE_KEY_PREFIX + "ws_b", '{"cards":[]}');
    localStorage.setItem(PROJECTS_EXPANDED_KEY, JSON.stringify({ ws_a: true, ws_b: false }));
    await mountRail();
    let paneId = "";
    act(() => {
      paneId = h.app().actions.addTerminal("ws_a").id;
    });

    fireEvent.contextMenu(rowOf("web"), { clientX: 40, clientY: 60 });
    const menu = screen.getByRole("menu");
    expect(
      within(menu)
        .getAllByRole("menuitem")
        .map((b) => b.textContent),
    ).toEqual(["Project settings", "Reveal in file manager", "Open in VS Code", "Remove project"]);
    fireEvent.click(within(menu).getByRole("menuitem", { name: "Remove project" }));
    const dialog = screen.getByRole("dialog", { name: "Remove project?" });
    expect(dialog.textContent).toContain("Remove web from Halvex? This only removes it from the list — your files are not touched.");
    expect(names()).toEqual(["web", "api"]);

    fireEvent.click(within(dialog).getByRole("button", { name: "Remove" }));
    await settle();
    expect(names()).toEqual(["api"]);
    expect(h.app().state.terminals).toEqual([]);
    expect(h.fake.calls.filter((c) => c.cmd === "terminal_kill").map((c) => c.args.id)).toEqual([paneId]);
    expect(sidecarPaths).toContain("/solo/workspaces/ws_a/teardown");
    expect(localStorage.getItem(INTAKE_KEY_PREFIX + "ws_a")).toBeNull();
    expect(localStorage.getItem(INTAKE_KEY_PREFIX + "ws_b")).toBe('{"cards":[]}');
    expect(JSON.parse(localStorage.getItem(PROJECTS_EXPANDED_KEY)!)).toEqual({ ws_b: false });
    expect(JSON.parse(localStorage.getItem(STATE_KEY)!).workspaces.map((w: { id: string }) => w.id)).toEqual(["ws_b"]);
  });

  it("cancelling the question keeps the project", async () => {
    storeState({ workspaces: [project("ws_a", "web")], activeWorkspaceId: "ws_a" });
    await mountRail();
    fireEvent.click(screen.getByRole("button", { name: "web — project menu" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Remove project" }));
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Cancel" }));
    expect(names()).toEqual(["web"]);
  });
});

describe("the project row", () => {
  it("selects on click and on Enter, and renames in place", async () => {
    storeState({ workspaces: [project("ws_a", "web"), project("ws_b", "api")], activeWorkspaceId: "ws_a" });
    await mountRail();
    fireEvent.click(rowOf("api"));
    expect(h.app().activeProject?.id).toBe("ws_b");
    fireEvent.keyDown(rowOf("web"), { key: "Enter" });
    expect(h.app().activeProject?.id).toBe("ws_a");
    expect(rowOf("web").getAttribute("aria-current")).toBe("true");

    fireEvent.doubleClick(rowOf("api"));
    let field = screen.getByRole("textbox", { name: "Project name" });
    fireEvent.change(field, { target: { value: "  Backend  " } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(h.app().state.projects[1]).toMatchObject({ name: "Backend", nameCustom: true });

    // Escape restores; a blank name changes nothing when the field loses the focus.
    fireEvent.doubleClick(rowOf("Backend"));
    field = screen.getByRole("textbox", { name: "Project name" });
    fireEvent.change(field, { target: { value: "Other" } });
    fireEvent.keyDown(field, { key: "Escape" });
    fireEvent.doubleClick(rowOf("Backend"));
    field = screen.getByRole("textbox", { name: "Project name" });
    fireEvent.change(field, { target: { value: "   " } });
    fireEvent.blur(field);
    expect(names()).toEqual(["web", "Backend"]);
  });

  it("shows the saved board's pane count while the project has no panes", async () => {
    const saved = { layout: leaf(), terminals: [1, 2, 3].map((n) => ({ name: `T${n}`, slotId: `slot_${n}` })) };
    storeState({ workspaces: [project("ws_a", "web")], activeWorkspaceId: "ws_a", workspaceBoards: { ws_a: saved } });
    await mountRail();
    expect(rowOf("web").querySelector(".project-count")?.textContent).toBe("3");
  });

  it("a click that opens the project menu, reveal and a failing editor command leave the row alone", async () => {
    storeState({ workspaces: [project("ws_a", "web"), project("ws_b", "api")], activeWorkspaceId: "ws_b" });
    await mountRail();
    fireEvent.click(screen.getByRole("button", { name: "web — project menu" }));
    expect(h.app().activeProject?.id).toBe("ws_b");
    fireEvent.click(screen.getByRole("menuitem", { name: "Open in VS Code" }));
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "web — project menu" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Reveal in file manager" }));
    fireEvent.click(screen.getByRole("button", { name: "web — project menu" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Project settings" }));
    await settle();
    expect(
      h.fake.calls.filter((c) => c.cmd === "open_in_vscode" || c.cmd === "reveal_in_file_manager").map((c) => [c.cmd, c.args.path]),
    ).toEqual([
      ["open_in_vscode", "/home/u/web"],
      ["reveal_in_file_manager", "/home/u/web"],
    ]);
    expect(openSettings).toHaveBeenCalledWith("ws_a");
    expect(names()).toEqual(["web", "api"]);
  });
});

describe("reordering by drag", () => {
  async function mountThree() {
    storeState({ workspaces: [project("ws_a", "a"), project("ws_b", "b"), project("ws_c", "c")], activeWorkspaceId: "ws_c" });
    await mountRail();
  }
  let over: Element | null = null;
  beforeEach(() => {
    over = null;
    vi.spyOn(document, "elementFromPoint").mockImplementation(() => over);
  });
  afterEach(() => vi.restoreAllMocks());

  function press(row: Element, moveBy: number) {
    fireEvent.pointerDown(row, { button: 0, clientX: 10, clientY: 10, pointerId: 1 });
    fireEvent.pointerMove(window, { clientX: 10, clientY: 10 + moveBy, pointerId: 1 });
  }

  it("a 4px move and release is a click that selects the row", async () => {
    await mountThree();
    press(rowOf("a"), 4);
    expect(rowOf("a").classList.contains("dragging")).toBe(false);
    fireEvent.pointerUp(window, { pointerId: 1 });
    fireEvent.click(rowOf("a"));
    expect(h.app().activeProject?.id).toBe("ws_a");
    expect(names()).toEqual(["a", "b", "c"]);
  });

  it("a 5px move starts a drag; dropping on another row moves the project there and the click is swallowed", async () => {
    await mountThree();
    press(rowOf("a"), 5);
    expect(rowOf("a").classList.contains("dragging")).toBe(true);
    expect(document.documentElement.classList.contains("is-dragging-project")).toBe(true);
    over = rowOf("c").querySelector(".project-name");
    fireEvent.pointerMove(window, { clientX: 10, clientY: 80, pointerId: 1 });
    expect(rowOf("c").classList.contains("drop-target")).toBe(true);
    fireEvent.pointerUp(window, { pointerId: 1 });
    fireEvent.click(rowOf("a"));
    expect(names()).toEqual(["b", "c", "a"]);
    expect(h.app().activeProject?.id).toBe("ws_c");
    expect(document.documentElement.classList.contains("is-dragging-project")).toBe(false);
    // Only that one click was swallowed.
    fireEvent.pointerDown(rowOf("b"), { button: 0, clientX: 1, clientY: 1, pointerId: 2 });
    fireEvent.pointerUp(window, { pointerId: 2 });
    fireEvent.click(rowOf("b"));
    expect(h.app().activeProject?.id).toBe("ws_b");
  });

  it("dropping a project onto itself changes nothing", async () => {
    await mountThree();
    const before = h.app().state.projects;
    press(rowOf("b"), 12);
    over = rowOf("b");
    fireEvent.pointerMove(window, { clientX: 10, clientY: 30, pointerId: 1 });
    expect(rowOf("b").classList.contains("drop-target")).toBe(false);
    fireEvent.pointerUp(window, { pointerId: 1 });
    expect(h.app().state.projects).toBe(before);
  });

  it("only the primary button starts a drag", async () => {
    await mountThree();
    fireEvent.pointerDown(rowOf("a"), { button: 2, clientX: 10, clientY: 10, pointerId: 1 });
    fireEvent.pointerMove(window, { clientX: 10, clientY: 60, pointerId: 1 });
    expect(rowOf("a").classList.contains("dragging")).toBe(false);
  });
});

describe("the rail's scroll position", () => {
  it("is restored at mount and saved 200 ms after the last scroll", async () => {
    storeState({ workspaces: [project("ws_a", "web")], activeWorkspaceId: "ws_a" });
    localStorage.setItem(SIDEBAR_SCROLL_KEY, "120");
    await mountRail();
    const list = document.querySelector<HTMLElement>(".rail-list")!;
    expect(list.scrollTop).toBe(120);
    vi.useFakeTimers();
    try {
      list.scrollTop = 40.6;
      fireEvent.scroll(list);
      vi.advanceTimersByTime(150);
      list.scrollTop = 77.4;
      fireEvent.scroll(list);
      vi.advanceTimersByTime(199);
      expect(localStorage.getItem(SIDEBAR_SCROLL_KEY)).toBe("120");
      vi.advanceTimersByTime(1);
      expect(localStorage.getItem(SIDEBAR_SCROLL_KEY)).toBe("77");
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("Workflows mode", () => {
  const threadsDoc = {
    agents: [
      { id: "ag_1", projectId: "ws_a", name: "release notes", brief: "writes the changelog", hue: 725.6 },
      { id: "ag_2", projectId: "ws_a", name: "Triage", brief: "sorts new issues", hue: "x" },
      { id: "ag_3", projectId: "ws_b", name: "Docs", brief: "", hue: 20 },
    ],
    threads: [
      {
        id: "th_1",
        projectId: "ws_a",
        agentId: "ag_2",
        title: "t",
        status: "awaiting_approval",
        unread: false,
        updatedAt: "2026-01-01T00:00:00.000Z",
        items: [],
        usage: {},
      },
    ],
    routines: [],
  };
  async function mountFlows() {
    localStorage.setItem(THREADS_KEY, JSON.stringify(threadsDoc));
    storeState({ workspaces: [project("ws_a", "web"), project("ws_b", "api")], activeWorkspaceId: "ws_a" }, { appMode: "agents" });
    await mountRail();
  }

  it("badges attention in the singular and lists the active project's workflows", async () => {
    await mountFlows();
    const badge = rowOf("web").querySelector(".project-attention")!;
    expect(badge.textContent).toBe("1");
    expect(badge.getAttribute("aria-label")).toBe("1 mission needs you");
    expect(badge.getAttribute("title")).toBe("1 mission waiting on you");
    // The active project counts as expanded; the other does not until toggled.
    expect(screen.getAllByRole("button", { name: /^Options for / }).map((b) => b.getAttribute("aria-label"))).toEqual([
      "Options for release notes",
      "Options for Triage",
    ]);
    const avatars = [...document.querySelectorAll<HTMLElement>(".workflow-avatar")];
    expect(avatars.map((a) => a.textContent)).toEqual(["R", "T"]);
    expect(screen.getByRole("img", { name: "Needs approval" }).getAttribute("title")).toBe("Plan ready — needs your yes");

    fireEvent.click(within(rowOf("api")).getByRole("button", { name: "Expand project" }));
    expect(JSON.parse(localStorage.getItem(PROJECTS_EXPANDED_KEY)!)).toEqual({ ws_b: true });
    expect(h.app().activeProject?.id).toBe("ws_a");
    expect(screen.getByRole("button", { name: "Options for Docs" })).toBeTruthy();
    fireEvent.click(within(rowOf("web")).getByRole("button", { name: "Collapse project" }));
    expect(screen.queryByRole("button", { name: "Options for Triage" })).toBeNull();
  });

  it("a search that matches only a workflow's brief keeps that project open with only that workflow; a mode switch clears it", async () => {
    await mountFlows();
    fireEvent.click(within(rowOf("web")).getByRole("button", { name: "Collapse project" }));
    fireEvent.change(screen.getByRole("textbox", { name: "Find projects or workflows" }), { target: { value: "  NEW ISSUES " } });
    expect(rows().map((r) => r.dataset.projectId)).toEqual(["ws_a"]);
    expect(screen.getAllByRole("button", { name: /^Options for / }).map((b) => b.getAttribute("aria-label"))).toEqual([
      "Options for Triage",
    ]);
    expect(rowOf("web").querySelector(".project-count")?.textContent).toBe("1");

    fireEvent.change(screen.getByRole("textbox", { name: "Find projects or workflows" }), { target: { value: "zebra" } });
    expect(screen.getByText("No projects or workflows match “zebra”.")).toBeTruthy();

    act(() => h.app().actions.updateSettings({ appMode: "code" }));
    act(() => h.app().actions.updateSettings({ appMode: "agents" }));
    expect((screen.getByRole("textbox", { name: "Find projects or workflows" }) as HTMLInputElement).value).toBe("");
  });

  it("posts new and edit requests for the Workflows page and deletes a workflow after asking", async () => {
    await mountFlows();
    fireEvent.click(screen.getByRole("button", { name: "New workflow in web" }));
    expect(takeWorkflowFocusRequest("ws_a")).toEqual({});

    fireEvent.click(screen.getByRole("button", { name: "Options for Triage" }));
    expect(
      within(screen.getByRole("menu"))
        .getAllByRole("menuitem")
        .map((b) => b.textContent),
    ).toEqual(["Open", "Edit workflow…", "Delete workflow"]);
    fireEvent.click(screen.getByRole("menuitem", { name: "Edit workflow…" }));
    expect(takeWorkflowFocusRequest("ws_b")).toBeNull();
    expect(takeWorkflowFocusRequest("ws_a")).toEqual({ agentId: "ag_2" });

    fireEvent.contextMenu(screen.getByRole("button", { name: "Options for release notes" }).parentElement!, { clientX: 5, clientY: 5 });
    fireEvent.click(screen.getByRole("menuitem", { name: "Delete workflow" }));
    const dialog = screen.getByRole("dialog", { name: "Delete this workflow?" });
    expect(dialog.textContent).toContain("release notes and its routines will be removed. Its past conversations stay in this project.");
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete" }));
    expect(screen.queryByRole("button", { name: "Options for release notes" })).toBeNull();
  });

  it("opening a workflow of another project makes that project active and selects the workflow", async () => {
    await mountFlows();
    fireEvent.click(within(rowOf("api")).getByRole("button", { name: "Expand project" }));
    fireEvent.click(screen.getByText("Docs"));
    expect(h.app().activeProject?.id).toBe("ws_b");
    await settle();
    expect(screen.getByText("Docs").closest("button")!.getAttribute("aria-current")).toBe("true");
  });

  it("offers the project menu's New workflow item and a create button for a project without workflows", async () => {
    localStorage.setItem(THREADS_KEY, JSON.stringify({ agents: [], threads: [], routines: [] }));
    storeState({ workspaces: [project("ws_a", "web")], activeWorkspaceId: "ws_a" }, { appMode: "agents" });
    await mountRail();
    fireEvent.click(screen.getByRole("button", { name: "Create a workflow" }));
    expect(takeWorkflowFocusRequest("ws_a")).toEqual({});
    fireEvent.contextMenu(rowOf("web"), { clientX: 5, clientY: 5 });
    fireEvent.click(screen.getByRole("menuitem", { name: "New workflow" }));
    expect(takeWorkflowFocusRequest("ws_a")).toEqual({});
  });
});

describe("Factory mode", () => {
  it("shows the intro and the loop signals", async () => {
    localStorage.setItem(
      "halvex.desktop.loops.v1",
      JSON.stringify({ loops: [{ id: "l1", projectId: "ws_a", name: "g", goal: "", status: "running", phase: "working", unread: false }] }),
    );
    storeState({ workspaces: [project("ws_a", "web")], activeWorkspaceId: "ws_a" }, { appMode: "factory" });
    await mountRail();
    expect(screen.getByText("From a goal to a verified result.")).toBeTruthy();
    expect(screen.getByRole("status", { name: "Revu Didarev is working" })).toBeTruthy();
    expect(screen.queryByRole("textbox", { name: "Find projects or workflows" })).toBeNull();
  });
});

describe("an empty rail", () => {
  it("invites the user to connect a folder", async () => {
    await mountRail();
    expect(screen.getByText("No projects yet. Connect a folder to begin.")).toBeTruthy();
  });
});
