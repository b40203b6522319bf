import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { renderApp, settle, type AppHarness } from "../../test/render-app";
import { clearShellViews, registerSettingsPage } from "../../ui/slots";
import { themes } from "../../ui/themes";
import { shellPresets, themesFor } from "./sections";
import { SettingsView } from "./SettingsView";

let harness: AppHarness | undefined;
afterEach(() => {
  harness?.unmount();
  harness = undefined;
  clearShellViews();
});

const sectionButton = (label: string) =>
  within(screen.getByRole("navigation", { name: "Settings sections" })).getByRole("button", { name: label });
const settings = () => harness!.app().state.settings;

async function openSection(label: string, answers = {}) {
  harness = await renderApp(answers, <SettingsView />);
  fireEvent.click(sectionButton(label));
  await settle();
}

describe("settings view", () => {
  it("opens on the first section every time, and shows a page another area registered", async () => {
    registerSettingsPage("machines", () => <p>machine list</p>);
    harness = await renderApp({}, <SettingsView />);
    const labels = within(screen.getByRole("navigation", { name: "Settings sections" }))
      .getAllByRole("button")
      .map((b) => b.textContent);
    expect(labels).toEqual([
      "General",
      "Projects",
      "Connections",
      "AI Machines",
      "Halvex Agent",
      "Halvex Voice",
      "Halvex Snip",
      "Shortcuts",
      "Notifications",
      "Appearance",
    ]);
    fireEvent.click(sectionButton("AI Machines"));
    expect(screen.getByText("machine list")).toBeTruthy();
    harness.unmount();
    harness = await renderApp({}, <SettingsView />);
    expect(screen.getByRole("heading", { name: "Updates" })).toBeTruthy();
    expect(sectionButton("General").getAttribute("aria-current")).toBe("page");
  });

  it("Back to project returns to the workspace", async () => {
    harness = await renderApp({}, <SettingsView />);
    act(() => harness!.app().actions.setView("settings"));
    fireEvent.click(screen.getByRole("button", { name: "Back to project" }));
    expect(harness.app().state.view).toBe("workspace");
  });

  it.each([
    ["Automatic updates", "autoUpdateEnabled", "General"],
    ["Token usage metrics", "usageMetricsEnabled", "General"],
    ["Sync previous task history to dashboard", "syncCrewsEnabled", "General"],
    ["Re-run agents on reopen", "reopenAgents", "Projects"],
    ["Resume agent sessions on reopen", "resumeAgentSessions", "Projects"],
    ["Reopen last project on launch", "reopenLastWorkspace", "Projects"],
  ] as const)("the switch %s flips %s", async (name, key, section) => {
    await openSection(section);
    const before = settings()[key];
    const sw = screen.getByRole("switch", { name });
    expect(sw.getAttribute("aria-checked")).toBe(String(before));
    fireEvent.click(sw);
    expect(settings()[key]).toBe(!before);
    expect(screen.getByRole("switch", { name }).getAttribute("aria-checked")).toBe(String(!before));
  });

  it("turning crew sync off asks the cloud to forget this device's crews", async () => {
    const cloud: unknown[] = [];
    await openSection("General", {
      "plugin:secrets|get": (args: Record<string, unknown>) => (args.key === "cloudSyncToken" ? "sync-1" : null),
      "plugin:http|fetch": (args: Record<string, unknown>) => {
        cloud.push([args.url, JSON.parse(String(args.body))]);
        return { status: 200, statusText: "OK", headers: [], body: "" };
      },
    });
    const sw = () => screen.getByRole("switch", { name: "Sync previous task history to dashboard" });
    fireEvent.click(sw());
    await settle(30);
    expect(cloud).toEqual([]);
    fireEvent.click(sw());
    await settle(30);
    expect(cloud).toEqual([
      ["https://api.halvex.example/api/crew/sync", { appType: "desktop", deviceName: expect.any(String), crews: [] }],
    ]);
    expect(localStorage.getItem("halvex.crewSyncCloud")).toBe("clean");
  });

  it("writes the default shell on every keystroke, offers presets, and Reset shows only while a value is set", async () => {
    await openSection("Projects");
    expect(screen.queryByRole("button", { name: "Reset" })).toBeNull();
    fireEvent.change(screen.getByRole("textbox", { name: "Default shell" }), { target: { value: "/usr/bin/nu" } });
    expect(settings().defaultShell).toBe("/usr/bin/nu");
    fireEvent.click(screen.getByRole("button", { name: "/bin/fish" }));
    expect(settings().defaultShell).toBe("/bin/fish");
    fireEvent.click(screen.getByRole("button", { name: "Reset" }));
    expect(settings().defaultShell).toBe("");
    expect(screen.queryByRole("button", { name: "Reset" })).toBeNull();
  });

  it("keeps the font size within 10 to 24 and picks where terminals run", async () => {
    await openSection("Projects");
    const slider = screen.getByRole("slider", { name: "Font size" }) as HTMLInputElement;
    expect([slider.min, slider.max, slider.step]).toEqual(["10", "24", "1"]);
    fireEvent.change(slider, { target: { value: "19" } });
    expect(settings().terminalFontSize).toBe(19);
    expect(screen.getByText("19px")).toBeTruthy();
    fireEvent.click(screen.getByRole("radio", { name: /Isolated worktree per terminal/ }));
    expect(settings().isolatedWorktrees).toBe(true);
    fireEvent.click(screen.getByRole("radio", { name: /Project folder/ }));
    expect(settings().isolatedWorktrees).toBe(false);
  });

  it.each([
    ["Linux x86_64", ["/bin/zsh", "/bin/bash", "/bin/fish"]],
    ["Win32", ["powershell.exe", "pwsh.exe", "cmd.exe", "wsl.exe"]],
    ["DARWIN", ["powershell.exe", "pwsh.exe", "cmd.exe", "wsl.exe"]],
  ])("shell presets for platform %s", (platform, presets) => {
    expect(shellPresets(platform)).toEqual(presets);
  });
});

describe("updates card", () => {
  it.each([
    [() => "1.2.3", "v1.2.3"],
    [
      () => {
        throw "no version";
      },
      "vunknown",
    ],
  ])("shows the version badge (%#) and 'Last checked —' before any check", async (answer, badge) => {
    harness = await renderApp({ get_app_version: answer }, <SettingsView />);
    expect(screen.getByText(badge)).toBeTruthy();
    expect(screen.getByText("Last checked —")).toBeTruthy();
  });

  it("reads 'v…' until the version answers", async () => {
    harness = await renderApp({ get_app_version: () => new Promise(() => {}) }, <SettingsView />);
    expect(screen.getByText("v…")).toBeTruthy();
  });

  it("a manual check that finds an update offers Install & Restart with its notes", async () => {
    harness = await renderApp(
      { check_for_updates: () => ({ available: true, currentVersion: "0.9.6", latestVersion: "1.0.0", notes: "Faster boards." }) },
      <SettingsView />,
    );
    fireEvent.click(screen.getByRole("button", { name: "Check for updates" }));
    await settle(10);
    expect(screen.getByText("Update 1.0.0 is available.")).toBeTruthy();
    expect(screen.getByText("Faster boards.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Install & Restart" })).toBeTruthy();
  });
});

describe("notifications page", () => {
  it("shows the empty state, then the count, the unread figure and the per-notice actions", async () => {
    await openSection("Notifications");
    expect(screen.getByText("You're all caught up")).toBeTruthy();
    // The feed is the bell's; a notice arrives through the provider.
    harness!.unmount();
    localStorage.setItem(
      "halvex.notifications",
      JSON.stringify([
        { id: "n1", icon: "bell", tone: "info", title: "Task done", body: "All green", createdAt: new Date().toISOString(), unread: true },
      ]),
    );
    await openSection("Notifications");
    expect(screen.getByText(/^1 notification/)).toBeTruthy();
    expect(screen.getByText("1 new")).toBeTruthy();
    const markAll = screen.getByRole("button", { name: "Mark all read" }) as HTMLButtonElement;
    expect(markAll.disabled).toBe(false);
    fireEvent.click(screen.getByRole("button", { name: /Task done/ }));
    expect(screen.queryByRole("img", { name: "Unread" })).toBeNull();
    expect(markAll.disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Dismiss notification" }));
    expect(screen.getByText("You're all caught up")).toBeTruthy();
  });
});

describe("appearance page", () => {
  it("filters themes by mode: Dark lists System, Light does not", () => {
    expect(themesFor(themes, "dark").map((t) => t.name)).toContain("System");
    expect(themesFor(themes, "light").map((t) => t.name)).not.toContain("System");
    expect(themesFor(themes, "all")).toHaveLength(themes.length);
  });

  it("choosing a card sets the theme and marks it pressed", async () => {
    await openSection("Appearance");
    fireEvent.click(screen.getByRole("tab", { name: "Light" }));
    const cards = screen.getAllByRole("button", { pressed: false });
    const light = themes.filter((t) => t.mode === "light");
    expect(screen.getByRole("tab", { name: "Light" }).getAttribute("aria-selected")).toBe("true");
    const target = light[light.length - 1];
    fireEvent.click(cards.find((c) => c.textContent?.includes(target.name))!);
    expect(settings().theme).toBe(target.id);
    expect(screen.getByRole("button", { pressed: true }).textContent).toContain("ACTIVE");
  });
});
