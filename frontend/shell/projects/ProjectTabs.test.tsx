import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { renderApp, type AppHarness } from "../../test/render-app";
import { STATE_KEY } from "../../state";
import { ProjectTabs } from "./ProjectTabs";

const project = (id: string, name: string) => ({
  id,
  name,
  nameCustom: false,
  path: `/home/u/${name}`,
  type: "terminal",
  compute: "local",
  createdAt: "2026-01-01T00:00:00.000Z",
  lastOpenedAt: "2026-01-01T00:00:00.000Z",
});

let h: AppHarness;
afterEach(() => h?.unmount());

async function mountTabs(doc: Record<string, unknown>) {
  localStorage.setItem(STATE_KEY, JSON.stringify({ ...doc, settings: { reopenLastWorkspace: true } }));
  h = await renderApp(
    { terminal_kill: () => null, halvexos_url: () => Promise.reject("no sidecar"), halvexos_token: () => "" },
    <ProjectTabs />,
  );
}

describe("ProjectTabs", () => {
  it("shows one tab per project, selects on click and marks busy panes and unseen output", async () => {
    await mountTabs({ workspaces: [project("ws_a", "web"), project("ws_b", "api")], activeWorkspaceId: "ws_a" });
    const strip = screen.getByRole("tablist", { name: "Projects" });
    const tabs = within(strip).getAllByRole("tab");
    expect(tabs.map((t) => [t.textContent, t.getAttribute("title"), t.getAttribute("aria-selected")])).toEqual([
      ["web", "web — /home/u/web", "true"],
      ["api", "api — /home/u/api", "false"],
    ]);
    fireEvent.click(tabs[1]);
    expect(h.app().activeProject?.id).toBe("ws_b");

    let paneId = "";
    act(() => {
      paneId = h.app().actions.addTerminal("ws_a").id;
      h.app().actions.setTerminalBusy(paneId, true);
    });
    expect(within(tabs[0]).getByRole("status", { name: "Working" }).getAttribute("title")).toBe("A terminal in this project is running");
    act(() => h.app().actions.setTerminalBusy(paneId, false));
    expect(within(tabs[0]).queryByRole("status")).toBeNull();
    expect(within(tabs[0]).getByRole("img", { name: "New terminal output" })).toBeTruthy();
  });

  it("no tab is selected away from the workspace view", async () => {
    await mountTabs({ workspaces: [project("ws_a", "web")], activeWorkspaceId: "ws_a" });
    act(() => h.app().actions.setView("settings"));
    expect(screen.getByRole("tab").getAttribute("aria-selected")).toBe("false");
  });

  it("removes a project from its one-item menu after asking", async () => {
    await mountTabs({ workspaces: [project("ws_a", "web"), project("ws_b", "api")], activeWorkspaceId: "ws_a" });
    fireEvent.contextMenu(screen.getAllByRole("tab")[1], { clientX: 30, clientY: 20 });
    expect(
      within(screen.getByRole("menu"))
        .getAllByRole("menuitem")
        .map((b) => b.textContent),
    ).toEqual(["Remove workspace"]);
    fireEvent.click(screen.getByRole("menuitem", { name: "Remove workspace" }));
    const dialog = screen.getByRole("dialog", { name: "Remove project?" });
    expect(dialog.textContent).toContain("Remove api? This only removes it from the list — your files are not touched.");
    fireEvent.click(within(dialog).getByRole("button", { name: "Remove" }));
    expect(h.app().state.projects.map((w) => w.id)).toEqual(["ws_a"]);
  });

  it("its connect button opens the new-project screen rather than the folder dialog", async () => {
    await mountTabs({ workspaces: [project("ws_a", "web")], activeWorkspaceId: "ws_a" });
    const connect = screen.getByRole("button", { name: "Connect a folder" });
    expect(connect.textContent).toBe("");
    fireEvent.click(connect);
    expect(h.app().state.creatingProject).toBe(true);
    expect(h.fake.calls.some((c) => c.cmd === "plugin:dialog|open")).toBe(false);
  });

  it("spells out its connect button when there are no projects", async () => {
    await mountTabs({ workspaces: [] });
    expect(screen.queryAllByRole("tab")).toEqual([]);
    expect(screen.getByRole("button", { name: "Connect a folder" }).textContent).toBe("Connect a folder");
  });

  it("a vertical wheel scrolls the strip sideways only while it overflows", async () => {
    await mountTabs({ workspaces: [project("ws_a", "web"), project("ws_b", "api")], activeWorkspaceId: "ws_a" });
    const strip = screen.getByRole("tablist");
    Object.defineProperty(strip, "clientWidth", { configurable: true, value: 100 });
    Object.defineProperty(strip, "scrollWidth", { configurable: true, value: 100 });
    const fits = new WheelEvent("wheel", { deltaY: 40, cancelable: true });
    strip.dispatchEvent(fits);
    expect(fits.defaultPrevented).toBe(false);
    expect(strip.scrollLeft).toBe(0);
    Object.defineProperty(strip, "scrollWidth", { configurable: true, value: 300 });
    const overflowing = new WheelEvent("wheel", { deltaY: 40, cancelable: true });
    strip.dispatchEvent(overflowing);
    expect(overflowing.defaultPrevented).toBe(true);
    expect(strip.scrollLeft).toBe(40);
  });
});
