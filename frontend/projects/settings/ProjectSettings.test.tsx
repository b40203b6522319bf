import { fireEvent, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { settle } from "../../test/render-app";
import { unsavedBody } from "./ProjectSettings";
import { dialog, MemoryFolder, renderSettings, type SettingsHarness } from "./test/harness";

let h: SettingsHarness;
afterEach(() => h?.unmount());

const tab = (name: string) => screen.getByRole("tab", { name: new RegExp(`^${name}`) });
const escape = () => fireEvent.keyDown(window, { key: "Escape" });
const after = () => new Promise((r) => setTimeout(r, 0));

async function dirtyRulesAndBrain() {
  fireEvent.change(await screen.findByRole("textbox", { name: "Contents of CLAUDE.md" }), { target: { value: "# edited\n" } });
  fireEvent.click(tab("Brain"));
  fireEvent.change(screen.getByRole("textbox", { name: "Project Brain" }), { target: { value: "A brain" } });
}

describe("project settings dialog", () => {
  it("is titled for the project and keeps a tab's edits while another tab shows", async () => {
    h = await renderSettings("rules", new MemoryFolder({ "CLAUDE.md": "# hi\n" }).handlers());
    expect(within(dialog()).getByText("Project settings — demo")).toBeTruthy();
    expect(screen.getByRole("tablist", { name: "Project settings sections" })).toBeTruthy();
    await dirtyRulesAndBrain();
    expect(within(tab("Rules")).getByText("Unsaved")).toBeTruthy();
    expect(within(tab("Brain")).getByText("Unsaved")).toBeTruthy();
    fireEvent.click(tab("Rules"));
    expect((screen.getByRole("textbox", { name: "Contents of CLAUDE.md" }) as HTMLTextAreaElement).value).toBe("# edited\n");
  });

  it("asks before closing over unsaved Rules and Brain edits, naming both", async () => {
    const onClose = vi.fn();
    h = await renderSettings("rules", new MemoryFolder({ "CLAUDE.md": "# hi\n" }).handlers(), { onClose });
    await dirtyRulesAndBrain();
    fireEvent.click(within(dialog()).getAllByRole("button", { name: "Close" })[0]);
    const ask = screen.getByRole("dialog", { name: "Close without saving?" });
    expect(within(ask).getByText("A rules file and The Brain has unsaved edits. Closing project settings will lose them.")).toBeTruthy();
    fireEvent.click(within(ask).getByRole("button", { name: "Keep editing" }));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(within(dialog()).getAllByRole("button", { name: "Close" })[0]);
    fireEvent.click(screen.getByRole("button", { name: "Discard and close" }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("one Escape in an inner confirmation closes only that confirmation", async () => {
    const onClose = vi.fn();
    h = await renderSettings("brain", new MemoryFolder().handlers(), {
      onClose,
      threadsDoc: { prefs: { ws_1: { brain: "Saved brain" } } },
    });
    fireEvent.click(screen.getByRole("button", { name: "Clear" }));
    expect(screen.getByRole("dialog", { name: "Clear the Brain?" })).toBeTruthy();
    escape();
    await settle();
    expect(screen.queryByRole("dialog", { name: "Clear the Brain?" })).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    await after();
    escape();
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("closes at once without unsaved edits", async () => {
    const onClose = vi.fn();
    h = await renderSettings("general", new MemoryFolder().handlers(), { onClose });
    escape();
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it.each([
    [true, false, "A rules file has unsaved edits. Closing project settings will lose them."],
    [false, true, "The Brain has unsaved edits. Closing project settings will lose them."],
  ])("the close question names who has edits (%s, %s)", (rules, brain, body) => {
    expect(unsavedBody(rules, brain)).toBe(body);
  });
});
