import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { settle } from "../../test/render-app";
import { MemoryFolder, renderSettings, type SettingsHarness } from "./test/harness";

let h: SettingsHarness;
afterEach(() => h?.unmount());

const editor = (rel: string) => screen.findByRole("textbox", { name: `Contents of ${rel}` }) as Promise<HTMLTextAreaElement>;
const fileButton = (rel: string) =>
  within(screen.getByRole("list", { name: "Instruction files" }))
    .getByText(rel)
    .closest("button")!;
const save = async () => {
  fireEvent.click(screen.getByRole("button", { name: "Save" }));
  await settle();
};

describe("project settings: Rules", () => {
  it("opens the first file that exists and tags the others", async () => {
    const folder = new MemoryFolder({ "AGENTS.md": "agents\n", "GEMINI.md": { text: "caf\ufffd", lossy: true } });
    h = await renderSettings("rules", folder.handlers());
    expect((await editor("AGENTS.md")).value).toBe("agents\n");
    expect(within(fileButton("CLAUDE.md")).getByText("missing")).toBeTruthy();
    expect(within(fileButton("AGENTS.md")).queryByText("missing")).toBeNull();
    expect(within(fileButton(".claude/CLAUDE.md")).getByText("· read by Claude Code (kept inside .claude/)")).toBeTruthy();
    fireEvent.click(fileButton("GEMINI.md"));
    await settle();
    expect(screen.getByRole("alert").textContent).toMatch(/^This file isn't UTF-8/);
    expect(screen.queryByRole("textbox", { name: "Contents of GEMINI.md" })).toBeNull();
  });

  it("edits a CRLF file with LF and saves it with CRLF again", async () => {
    const folder = new MemoryFolder({ "CLAUDE.md": "# Rules\r\n\r\n- one\r\n" });
    h = await renderSettings("rules", folder.handlers());
    const text = await editor("CLAUDE.md");
    expect(text.value).toBe("# Rules\n\n- one\n");
    expect(screen.queryByText("Unsaved")).toBeNull();
    expect((screen.getByRole("button", { name: "Save" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(text, { target: { value: "# Rules\n\n- two\n" } });
    expect(screen.getByRole("img", { name: "Unsaved changes" })).toBeTruthy();
    await save();
    expect(folder.writes).toEqual([{ rel: "CLAUDE.md", contents: "# Rules\r\n\r\n- two\r\n" }]);
    expect(screen.getByText("Saved CLAUDE.md")).toBeTruthy();
    expect(screen.queryByRole("img", { name: "Unsaved changes" })).toBeNull();
    // A second save compares against what was written, so it goes through without asking.
    fireEvent.change(text, { target: { value: "# Rules\n\n- three\n" } });
    await save();
    expect(folder.writes.map((w) => w.contents)).toEqual(["# Rules\r\n\r\n- two\r\n", "# Rules\r\n\r\n- three\r\n"]);
  });

  it("asks before overwriting a file changed on disk; Cancel writes nothing", async () => {
    const folder = new MemoryFolder({ "CLAUDE.md": "mine\n" });
    h = await renderSettings("rules", folder.handlers());
    fireEvent.change(await editor("CLAUDE.md"), { target: { value: "edited\n" } });
    folder.files.set("CLAUDE.md", { text: "an agent wrote this\n" });
    await save();
    const ask = screen.getByRole("dialog", { name: "The file changed on disk" });
    expect(within(ask).getByText(/^CLAUDE\.md was modified outside Halvex after you opened it/)).toBeTruthy();
    fireEvent.click(within(ask).getByRole("button", { name: "Cancel" }));
    expect(folder.writes).toEqual([]);
    await save();
    fireEvent.click(screen.getByRole("button", { name: "Overwrite" }));
    await settle();
    expect(folder.writes).toEqual([{ rel: "CLAUDE.md", contents: "edited\n" }]);
  });

  it("blocks the editor when the file stopped being text on disk", async () => {
    const folder = new MemoryFolder({ "CLAUDE.md": "text\n" });
    h = await renderSettings("rules", folder.handlers());
    fireEvent.change(await editor("CLAUDE.md"), { target: { value: "edited\n" } });
    folder.files.set("CLAUDE.md", { text: "\0\0", binary: true });
    await save();
    expect(screen.getByText("CLAUDE.md changed on disk and can no longer be saved from here.")).toBeTruthy();
    expect(screen.getByRole("alert").textContent).toMatch(/^This file isn't text/);
    expect(folder.writes).toEqual([]);
  });

  it("creates a missing file from the template only on Save", async () => {
    const folder = new MemoryFolder();
    h = await renderSettings("rules", folder.handlers());
    expect(await screen.findByText("CLAUDE.md doesn't exist in this project yet.")).toBeTruthy();
    fireEvent.click(fileButton("GEMINI.md"));
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Create GEMINI.md" }));
    const text = await editor("GEMINI.md");
    expect(text.value.startsWith("# demo — instructions for Gemini\n")).toBe(true);
    expect(within(fileButton("GEMINI.md")).getByText("new")).toBeTruthy();
    expect(screen.getByText(/nothing is written until you save/)).toBeTruthy();
    expect(folder.writes).toEqual([]);
    await save();
    expect(folder.writes).toEqual([{ rel: "GEMINI.md", contents: text.value }]);
    expect(within(fileButton("GEMINI.md")).queryByText("new")).toBeNull();
  });

  it("asks before switching away from unsaved edits", async () => {
    const folder = new MemoryFolder({ "CLAUDE.md": "a\n", "AGENTS.md": "b\n" });
    h = await renderSettings("rules", folder.handlers());
    fireEvent.change(await editor("CLAUDE.md"), { target: { value: "changed\n" } });
    fireEvent.click(fileButton("AGENTS.md"));
    const ask = screen.getByRole("dialog", { name: "Discard unsaved changes?" });
    expect(within(ask).getByText("Your edits to CLAUDE.md haven't been saved. Switching files will lose them.")).toBeTruthy();
    fireEvent.click(within(ask).getByRole("button", { name: "Keep editing" }));
    expect((await editor("CLAUDE.md")).value).toBe("changed\n");
    fireEvent.click(fileButton("AGENTS.md"));
    fireEvent.click(screen.getByRole("button", { name: "Discard" }));
    expect((await editor("AGENTS.md")).value).toBe("b\n");
  });

  it("Tab inserts two spaces, Ctrl+S saves and Revert restores", async () => {
    const folder = new MemoryFolder({ "CLAUDE.md": "ab" });
    h = await renderSettings("rules", folder.handlers());
    const text = await editor("CLAUDE.md");
    text.setSelectionRange(1, 1);
    fireEvent.keyDown(text, { key: "Tab" });
    expect(text.value).toBe("a  b");
    fireEvent.click(screen.getByRole("button", { name: "Revert" }));
    expect(text.value).toBe("ab");
    fireEvent.change(text, { target: { value: "abc" } });
    await act(async () => {
      fireEvent.keyDown(text, { key: "s", ctrlKey: true });
    });
    await settle();
    expect(folder.writes).toEqual([{ rel: "CLAUDE.md", contents: "abc" }]);
  });

  it("shows a read failure with a retry", async () => {
    const folder = new MemoryFolder({ "CLAUDE.md": "x" });
    let broken = true;
    const handlers = folder.handlers();
    h = await renderSettings("rules", {
      ...handlers,
      project_read_file: (a) =>
        broken && a.rel === "CLAUDE.md" ? Promise.reject("Couldn't read that file: Permission denied") : handlers.project_read_file(a),
    });
    expect(await screen.findByText(/Couldn't read CLAUDE\.md: Couldn't read that file: Permission denied/)).toBeTruthy();
    expect(within(fileButton("CLAUDE.md")).getByText("error")).toBeTruthy();
    broken = false;
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect((await editor("CLAUDE.md")).value).toBe("x");
  });
});
