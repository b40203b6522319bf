import { act, fireEvent, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { renderApp, settle, type AppHarness } from "../../test/render-app";
import type { Project, TerminalRecord } from "../../state";
import { clearShellViews } from "../../ui/slots";
import { registerPasteTarget } from "../../ui/terminal-paste";
import type { SavedPrompt, Thread, WorkflowAgent } from "../../workflows/threads";
import { paletteEntries, suggestedEntries, type PaletteRunners, type PaletteSources } from "./entries";
import { CommandPalette } from "./CommandPalette";

const project = (id: string, name: string, lastOpenedAt = "") => ({ id, name, path: `/src/${name}`, lastOpenedAt }) as Project;
const terminal = (id: string, projectId: string, status: TerminalRecord["status"]) =>
  ({ id, projectId, name: `term ${id}`, status, profileTag: "claude" }) as TerminalRecord;

const runners = new Proxy({} as PaletteRunners, { get: () => () => undefined });

function sources(patch: Partial<PaletteSources> = {}): PaletteSources {
  return {
    appMode: "code",
    projects: [project("p1", "alpha"), project("p2", "beta")],
    activeProjectId: "p1",
    terminals: [],
    threads: [],
    agents: [],
    prompts: [],
    canInsertPrompt: false,
    dockOpen: false,
    railCollapsed: false,
    inboxCount: 0,
    ...patch,
  };
}

describe("palette entries", () => {
  it("builds the sources in order and never lists what cannot be run", () => {
    const ids = paletteEntries(
      sources({
        terminals: [
          terminal("t1", "p1", "running"),
          terminal("t2", "p1", "exited"),
          terminal("t3", "p1", "failed"),
          terminal("t4", "gone", "running"),
        ],
        threads: [
          { id: "h1", projectId: "p1", title: "Fix login", agentId: "a1" } as Thread,
          { id: "h2", projectId: "p1", title: "Loop step", loopId: "l1" } as Thread,
          { id: "h3", projectId: "gone", title: "Orphan" } as Thread,
        ],
        agents: [
          { id: "a1", projectId: "p1", name: "Reviewer" } as WorkflowAgent,
          { id: "a2", projectId: "gone", name: "Lost" } as WorkflowAgent,
        ],
        prompts: [
          { id: "r1", title: "Everywhere", body: "\n  run the tests  \nmore", projectId: null } as SavedPrompt,
          { id: "r2", title: "Mine", body: "x", projectId: "p1" } as SavedPrompt,
          { id: "r3", title: "Theirs", body: "x", projectId: "p2" } as SavedPrompt,
        ],
      }),
      runners,
    ).map((e) => e.id);
    expect(ids).toEqual([
      "mode:code",
      "mode:agents",
      "mode:factory",
      "project:p1",
      "project:p2",
      "terminal:t1",
      "thread:h1",
      "agent:a1",
      "prompt:r1",
      "prompt:r2",
      "action:connect",
      "action:new-workflow",
      "action:project-settings",
      "action:dock",
      "action:rail",
      "action:inbox",
      "action:prompts",
      "action:settings",
      "action:home",
    ]);
  });

  it("words the rows from the state", () => {
    const entries = paletteEntries(
      sources({
        terminals: [terminal("t1", "p1", "running")],
        threads: [{ id: "h1", projectId: "p1", title: "Fix login", agentId: "a1" } as Thread],
        agents: [{ id: "a1", projectId: "p1", name: "Reviewer" } as WorkflowAgent],
        prompts: [{ id: "r1", title: "Tests", body: "\n  run the tests  \nmore", projectId: null } as SavedPrompt],
        dockOpen: true,
        inboxCount: 3,
      }),
      runners,
    );
    const row = (id: string) => entries.find((e) => e.id === id)!;
    expect(row("mode:code").detail).toBe("Current");
    expect(row("mode:agents").search).toBe("Switch to Workflows agents view");
    expect([row("terminal:t1").label, row("terminal:t1").detail, row("terminal:t1").search]).toEqual([
      "term t1 — alpha",
      "claude",
      "term t1 alpha claude",
    ]);
    expect([row("thread:h1").icon, row("thread:h1").detail]).toEqual(["sparkles", "Reviewer · alpha"]);
    expect([row("prompt:r1").detail, row("prompt:r1").search, row("prompt:r1").restoreFocus]).toEqual([
      "Copy",
      "Tests run the tests",
      true,
    ]);
    expect(row("action:dock").label).toBe("Hide the project dock");
    expect(row("action:inbox").detail).toBe("3 waiting");
  });

  it("suggests the modes and the five most recently opened projects", () => {
    const projects = ["a", "b", "c", "d", "e", "f"].map((n, i) => project(n, n, i === 2 ? "" : `2026-01-0${i + 1}`));
    const entries = paletteEntries(sources({ projects, activeProjectId: null }), runners);
    expect(suggestedEntries(entries, projects).map((e) => e.id)).toEqual([
      "mode:code",
      "mode:agents",
      "mode:factory",
      "project:f",
      "project:e",
      "project:d",
      "project:b",
      "project:a",
    ]);
  });
});

let harness: AppHarness | undefined;
afterEach(async () => {
  harness?.unmount();
  harness = undefined;
  clearShellViews();
  // Running an entry refocuses the pane a moment later: let that run while the page still exists.
  await new Promise((resolve) => setTimeout(resolve, 100));
});

async function openPalette(projects: string[] = []) {
  const onClose = vi.fn();
  harness = await renderApp(
    {},
    <CommandPalette open onClose={onClose} onOpenPrompts={vi.fn()} onOpenProjectSettings={vi.fn()} onOpenInbox={vi.fn()} />,
  );
  for (const name of projects) act(() => void harness!.app().actions.addProject(name, `/src/${name}`));
  await settle();
  const input = screen.getByRole("combobox", { name: "Search commands" });
  const type = (text: string) => fireEvent.change(input, { target: { value: text } });
  const key = (k: string, init: KeyboardEventInit = {}) => fireEvent.keyDown(input, { key: k, ...init });
  const rows = () => screen.queryAllByRole("option").map((o) => o.querySelector(".palette-label")!.textContent);
  const selected = () => screen.getAllByRole("option").findIndex((o) => o.getAttribute("aria-selected") === "true");
  return { onClose, input, type, key, rows, selected };
}

describe("CommandPalette", () => {
  it("suggests the three modes when there are no projects, and names a query that matches nothing", async () => {
    const p = await openPalette();
    expect(screen.getByText("Suggested")).toBeTruthy();
    expect(p.rows()).toEqual(["Switch to Code mode", "Switch to Workflows", "Switch to Factory mode"]);
    expect(screen.getByPlaceholderText("Jump to a project, terminal, thread, agent, prompt or action")).toBe(p.input);
    p.type("zz");
    expect(screen.getByText('Nothing matches "zz".')).toBeTruthy();
  });

  it("moves with wrapping arrows, pages by eight and stops at the ends", async () => {
    const p = await openPalette(Array.from({ length: 12 }, (_, i) => `zq${i}`));
    p.type("zq");
    expect(p.rows()).toHaveLength(12);
    expect(p.selected()).toBe(0);
    p.key("ArrowUp");
    expect(p.selected()).toBe(11);
    p.key("ArrowDown");
    expect(p.selected()).toBe(0);
    p.key("PageDown");
    expect(p.selected()).toBe(8);
    p.key("PageDown");
    expect(p.selected()).toBe(11);
    p.key("PageUp");
    expect(p.selected()).toBe(3);
    p.key("Home");
    expect(p.selected()).toBe(0);
    p.key("End");
    expect(p.selected()).toBe(11);
  });

  it("opens the chosen project with Enter, but not while an input method composes", async () => {
    const p = await openPalette(["alpha", "beta"]);
    const beta = harness!.app().state.projects.find((w) => w.name === "beta")!;
    act(() => harness!.app().actions.setActiveProject(harness!.app().state.projects[0].id));
    p.type("beta");
    expect(p.rows()[0]).toBe("beta");
    p.key("Enter", { isComposing: true });
    expect(p.onClose).not.toHaveBeenCalled();
    p.key("Enter");
    expect(p.onClose).toHaveBeenCalled();
    expect(harness!.app().state.activeProjectId).toBe(beta.id);
  });

  it("closes on Escape and Ctrl+K, and lets no key reach the page", async () => {
    const p = await openPalette();
    const seen = vi.fn();
    window.addEventListener("keydown", seen);
    p.key("x");
    p.key("Escape");
    p.key("k", { code: "KeyK", ctrlKey: true });
    window.removeEventListener("keydown", seen);
    expect(seen).not.toHaveBeenCalled();
    expect(p.onClose).toHaveBeenCalledTimes(2);
  });

  it("types a saved prompt into the active terminal, and copies it when none can take it", async () => {
    localStorage.setItem(
      "halvex.desktop.threads.v1",
      JSON.stringify({ prompts: [{ id: "r1", title: "Deploy steps", body: "make deploy\n", projectId: null, createdAt: "2026-01-01" }] }),
    );
    const copied: unknown[] = [];
    harness = await renderApp(
      {
        "plugin:clipboard-manager|write_text": (args) => {
          copied.push(args.text);
          return null;
        },
      },
      <CommandPalette open onClose={vi.fn()} onOpenPrompts={vi.fn()} onOpenProjectSettings={vi.fn()} onOpenInbox={vi.fn()} />,
    );
    let terminalId = "";
    act(() => {
      const project = harness!.app().actions.addProject("alpha", "/src/alpha");
      harness!.app().actions.setActiveProject(project.id);
      terminalId = harness!.app().actions.addTerminal(project.id).id;
      harness!.app().actions.setActiveTerminal(project.id, terminalId);
      harness!.app().actions.setTerminalStatus(terminalId, "running");
      harness!.app().actions.updateSettings({ appMode: "code" });
      harness!.app().actions.setView("workspace");
    });
    const pasted: string[] = [];
    const off = registerPasteTarget(terminalId, async (text) => void pasted.push(text));
    await settle();
    const input = screen.getByRole("combobox", { name: "Search commands" });
    const choose = async (query: string) => {
      fireEvent.change(input, { target: { value: query } });
      const row = screen.getAllByRole("option")[0];
      const detail = row.querySelector(".palette-detail")?.textContent;
      fireEvent.keyDown(input, { key: "Enter" });
      await settle();
      return detail;
    };
    try {
      expect(await choose("deploy steps")).toBe("Type into terminal");
      expect(pasted).toEqual(["make deploy"]);
      act(() => harness!.app().actions.updateSettings({ appMode: "agents" }));
      await settle();
      expect(await choose("deploy steps")).toBe("Copy");
      expect(pasted).toHaveLength(1);
      expect(copied).toEqual(["make deploy\n"]);
      expect(screen.getByText("Copied")).toBeTruthy();
    } finally {
      off();
      localStorage.clear();
    }
  });

  it("shows a failing entry's error as a toast", async () => {
    const p = await openPalette();
    act(() => harness!.app().actions.addProject("alpha", "/src/alpha"));
    await settle();
    // Running a mode entry with an active project shows the workspace; make that throw.
    const original = harness!.app().actions.setView;
    harness!.app().actions.setView = () => {
      throw new Error("view store is gone");
    };
    p.type("factory mode");
    p.key("Enter");
    harness!.app().actions.setView = original;
    await settle();
    expect(screen.getByText("view store is gone")).toBeTruthy();
  });
});
