import { act, fireEvent, screen, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { renderApp, settle, type AppHarness } from "../../test/render-app";
import { THREADS_KEY, useThreads, type ThreadsContextValue } from "../../workflows/threads";
import { registerPasteTarget } from "../../ui/terminal-paste";
import { PromptLibrary } from "./PromptLibrary";

let harness: AppHarness | undefined;
let threads: ThreadsContextValue | null = null;
let setOpen: (open: boolean) => void = () => {};
const cleanups: (() => void)[] = [];

afterEach(() => {
  harness?.unmount();
  harness = undefined;
  for (const c of cleanups.splice(0)) c();
  localStorage.clear();
});

function Host() {
  const [open, set] = useState(true);
  setOpen = set;
  threads = useThreads();
  return <PromptLibrary open={open} onClose={() => set(false)} />;
}

async function openLibrary(prompts: { id: string; title: string; body: string; projectId?: string | null; createdAt: string }[] = []) {
  localStorage.setItem(THREADS_KEY, JSON.stringify({ prompts: prompts.map((p) => ({ projectId: null, ...p })) }));
  harness = await renderApp({}, <Host />);
  await settle();
}

const dialog = () => screen.getByRole("dialog", { name: "Prompt library" });
const titleField = () => screen.getByPlaceholderText("Untitled prompt") as HTMLInputElement;
const bodyField = () => screen.getByPlaceholderText("What should the agent do?") as HTMLTextAreaElement;
const button = (name: string) => within(dialog()).getByRole("button", { name }) as HTMLButtonElement;
const rows = () =>
  within(screen.getByRole("list", { name: "Prompts" }))
    .queryAllByRole("button")
    .map((b) => b.textContent);
const stored = () => threads!.state.prompts.map((p) => ({ title: p.title, body: p.body, projectId: p.projectId }));

describe("PromptLibrary", () => {
  it("opens on the newest prompt, or on the starters when the library is empty", async () => {
    await openLibrary([
      { id: "old", title: "Older", body: "one", createdAt: "2026-01-01T00:00:00Z" },
      { id: "new", title: "Newer", body: "two", createdAt: "2026-02-01T00:00:00Z" },
    ]);
    expect(titleField().value).toBe("Newer");
    expect(rows()).toEqual(["NewerAll projects", "OlderAll projects"]);
    harness!.unmount();
    harness = undefined;

    await openLibrary();
    expect(screen.getByText("Save the prompts you keep retyping")).toBeTruthy();
    expect(screen.getByText("Nothing saved yet.")).toBeTruthy();
    fireEvent.click(screen.getByText("Explain this repo"));
    await settle();
    expect(stored()).toEqual([{ title: "Explain this repo", body: expect.stringContaining("Give me a tour"), projectId: null }]);
    expect(screen.queryByText("Explain this repo", { selector: ".pl-starter-title" })).toBeNull();
    expect(screen.getByText("Select a prompt")).toBeTruthy();
  });

  it("counts the body against its limit and saves only within it", async () => {
    await openLibrary();
    fireEvent.click(within(dialog()).getAllByRole("button", { name: "New prompt" })[0]);
    fireEvent.change(bodyField(), { target: { value: "x".repeat(12_001) } });
    expect(screen.getByRole("alert").textContent).toBe("Over the 12,000-character limit — shorten it to save.");
    expect(screen.getByText("12,001 / 12,000").className).toContain("is-over");
    expect(button("Save prompt").disabled).toBe(true);
    fireEvent.change(bodyField(), { target: { value: "x".repeat(12_000) } });
    expect(screen.queryByRole("alert")).toBeNull();
    fireEvent.click(button("Save prompt"));
    await settle();
    expect(stored()).toEqual([{ title: "Untitled prompt", body: "x".repeat(12_000), projectId: null }]);
    expect(titleField().value).toBe("Untitled prompt");
    expect(screen.getByText("Prompt saved")).toBeTruthy();
    expect(button("Save").disabled).toBe(true);
  });

  it("refuses to save a prompt with neither title nor text", async () => {
    await openLibrary();
    fireEvent.click(within(dialog()).getAllByRole("button", { name: "New prompt" })[0]);
    fireEvent.change(bodyField(), { target: { value: "   " } });
    fireEvent.click(button("Save prompt"));
    await settle();
    expect(screen.getByText("Give the prompt a title or some text first.")).toBeTruthy();
    expect(stored()).toEqual([]);
  });

  it("asks before edits are dropped, and keeps them on Keep editing", async () => {
    await openLibrary([
      { id: "a", title: "Alpha", body: "one", createdAt: "2026-02-01T00:00:00Z" },
      { id: "b", title: "Beta", body: "two", createdAt: "2026-01-01T00:00:00Z" },
    ]);
    fireEvent.change(bodyField(), { target: { value: "one, edited" } });
    fireEvent.click(screen.getByText("Beta"));
    expect(screen.getByText("Discard unsaved changes?")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Keep editing" }));
    expect(bodyField().value).toBe("one, edited");
    expect(stored()[0].body).toBe("one");

    // The dialog's own close waits for the same answer.
    fireEvent.click(within(dialog()).getAllByRole("button", { name: "Close" })[0]);
    fireEvent.click(screen.getByRole("button", { name: "Discard changes" }));
    await settle();
    expect(screen.queryByRole("dialog", { name: "Prompt library" })).toBeNull();
    act(() => setOpen(true));
    await settle();
    expect(bodyField().value).toBe("one");
  });

  it("duplicates a saved prompt as an unsaved copy in the same scope", async () => {
    await openLibrary([{ id: "a", title: "Deploy", body: "ship it", projectId: "p9", createdAt: "2026-01-01T00:00:00Z" }]);
    expect(button("Duplicate").disabled).toBe(false);
    fireEvent.click(button("Duplicate"));
    expect(titleField().value).toBe("Deploy copy");
    expect(document.activeElement).toBe(titleField());
    expect(rows()[0]).toBe("Deploy copyUnsaved");
    expect(button("Duplicate").disabled).toBe(true);
    expect((screen.getByRole("combobox") as HTMLSelectElement).value).toBe("p9");
    expect(screen.getByRole("option", { name: "Removed project" })).toBeTruthy();
    fireEvent.click(button("Save prompt"));
    await settle();
    expect(stored().map((p) => [p.title, p.projectId])).toEqual([
      ["Deploy copy", "p9"],
      ["Deploy", "p9"],
    ]);
  });

  it("deletes after asking, and deleting the only prompt leaves the starters", async () => {
    await openLibrary([{ id: "a", title: "Deploy", body: "ship it", createdAt: "2026-01-01T00:00:00Z" }]);
    fireEvent.click(button("Delete"));
    expect(screen.getByText('"Deploy" will be removed from the library and the command palette.')).toBeTruthy();
    const confirm = screen.getByRole("dialog", { name: "Delete this prompt?" });
    fireEvent.click(within(confirm).getByRole("button", { name: "Delete" }));
    await settle();
    expect(stored()).toEqual([]);
    expect(screen.getByText("Save the prompts you keep retyping")).toBeTruthy();
    expect(screen.getByText("Start with one of these")).toBeTruthy();
  });

  it("types the prompt into the active terminal and closes, or stays open to keep edits", async () => {
    await openLibrary([{ id: "a", title: "Two lines", body: "first\nsecond\n", createdAt: "2026-01-01T00:00:00Z" }]);
    const insert = () => button("Insert into terminal");
    expect(insert().disabled).toBe(true);
    expect(insert().title).toBe("Open a terminal in Code mode to insert");

    const app = harness!.app();
    let terminalId = "";
    act(() => {
      const project = app.actions.addProject("alpha", "/src/alpha");
      app.actions.setActiveProject(project.id);
      const t = harness!.app().actions.addTerminal(project.id);
      terminalId = t.id;
      harness!.app().actions.setActiveTerminal(project.id, t.id);
      harness!.app().actions.setTerminalStatus(t.id, "running");
      harness!.app().actions.updateSettings({ appMode: "code" });
      harness!.app().actions.setView("workspace");
    });
    await settle();
    const pasted: string[] = [];
    cleanups.push(registerPasteTarget(terminalId, async (text) => void pasted.push(text)));
    const focused = vi.fn();
    window.addEventListener("halvex:focus-terminal", focused);
    cleanups.push(() => window.removeEventListener("halvex:focus-terminal", focused));

    expect(insert().title).toBe("Type it into the active terminal (no Enter)");
    fireEvent.change(bodyField(), { target: { value: "first\nsecond, edited" } });
    fireEvent.click(insert());
    await settle();
    expect(pasted).toEqual(["first\nsecond, edited"]);
    expect(screen.getByText("Inserted into the terminal")).toBeTruthy();
    expect(dialog()).toBeTruthy();

    fireEvent.change(bodyField(), { target: { value: "first\nsecond\n" } });
    fireEvent.click(insert());
    await settle();
    await act(async () => void (await new Promise((r) => setTimeout(r, 0))));
    expect(pasted[1]).toBe("first\nsecond");
    expect(screen.queryByRole("dialog", { name: "Prompt library" })).toBeNull();
    expect(focused).toHaveBeenCalledTimes(2);
    expect((focused.mock.calls[1][0] as CustomEvent).detail).toBe(terminalId);

    // Workflows mode has no terminal to type into.
    act(() => setOpen(true));
    act(() => harness!.app().actions.updateSettings({ appMode: "agents" }));
    await settle();
    expect(insert().disabled).toBe(true);
  });

  it("shows a failed write and leaves the dialog as it was", async () => {
    await openLibrary([{ id: "a", title: "One", body: "npm test", createdAt: "2026-01-01T00:00:00Z" }]);
    let terminalId = "";
    act(() => {
      const project = harness!.app().actions.addProject("alpha", "/src/alpha");
      harness!.app().actions.setActiveProject(project.id);
      const t = harness!.app().actions.addTerminal(project.id);
      terminalId = t.id;
      harness!.app().actions.setActiveTerminal(project.id, t.id);
      harness!.app().actions.setTerminalStatus(t.id, "running");
      harness!.app().actions.updateSettings({ appMode: "code" });
      harness!.app().actions.setView("workspace");
    });
    await settle();
    cleanups.push(
      registerPasteTarget(terminalId, async () => {
        throw "Terminal not found: x";
      }),
    );
    fireEvent.click(button("Insert into terminal"));
    await settle();
    expect(screen.getByText("Couldn't type into the terminal: Terminal not found: x")).toBeTruthy();
    expect(titleField().value).toBe("One");
  });
});
