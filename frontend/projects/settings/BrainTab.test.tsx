import { fireEvent, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { settle } from "../../test/render-app";
import type { BrainScan } from "../model/brainBriefing";
import { MemoryFolder, renderSettings, ROOT, type SettingsHarness } from "./test/harness";

let h: SettingsHarness;
afterEach(() => h?.unmount());

const scan: BrainScan = {
  files: 1234,
  dirs: 56,
  truncated: true,
  byExt: [
    ["ts", 120],
    ["tsx", 40],
    ["js", 10],
  ],
  topDirs: [["src", 160]],
  keyFiles: ["README.md", "package.json"],
};
const brain = () => screen.getByRole("textbox", { name: "Project Brain" }) as HTMLTextAreaElement;
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const scanNow = async () => {
  fireEvent.click(button("Scan project"));
  await settle(10);
};

describe("project settings: Brain", () => {
  it("drafts the briefing from the scan, the first README found and the package scripts", async () => {
    const folder = new MemoryFolder({
      "readme.md": "# Demo\nWhat it does.",
      "README.md": { text: "\0", binary: true },
      "package.json": JSON.stringify({ scripts: { test: "vitest" } }),
    });
    h = await renderSettings("brain", { ...folder.handlers(), project_brain_scan: () => scan });
    expect(screen.getByText("Not set")).toBeTruthy();
    await scanNow();
    expect(h.fake.calls.find((c) => c.cmd === "project_brain_scan")?.args).toEqual({ root: ROOT });
    const text = brain().value;
    expect(text.startsWith("# demo — project briefing\n")).toBe(true);
    expect(text).toContain("- Languages by file count: TypeScript (160), JavaScript (10)");
    expect(text).toContain("1234 files in 56 folders (scan stopped early — the project is larger)");
    expect(text).toContain("- `npm test` — vitest");
    expect(text).toContain("## From the README\n### Demo\nWhat it does.");
    const results = within(screen.getByRole("group", { name: "Scan results" }));
    expect(results.getByText(`${(1234).toLocaleString()} files`)).toBeTruthy();
    expect(results.getByText("Scan truncated").getAttribute("title")).toBe(
      "The scan stops early on very large projects; counts are a lower bound.",
    );
    expect(h.threads().prefsFor("ws_1").brain).toBeUndefined();
  });

  it("asks before replacing what the editor holds, and keeps it on Keep mine", async () => {
    h = await renderSettings("brain", { ...new MemoryFolder().handlers(), project_brain_scan: () => scan });
    fireEvent.change(brain(), { target: { value: "my own notes" } });
    await scanNow();
    const ask = screen.getByRole("dialog", { name: "Replace the current Brain?" });
    fireEvent.click(within(ask).getByRole("button", { name: "Keep mine" }));
    expect(brain().value).toBe("my own notes");
    await scanNow();
    fireEvent.click(screen.getByRole("button", { name: "Replace" }));
    expect(brain().value.startsWith("# demo — project briefing")).toBe(true);
  });

  it("shows a failed scan with a retry and leaves the editor alone", async () => {
    h = await renderSettings("brain", {
      ...new MemoryFolder().handlers(),
      project_brain_scan: () => Promise.reject("That project folder no longer exists."),
    });
    fireEvent.change(brain(), { target: { value: "kept" } });
    await scanNow();
    expect(screen.getByText(/Couldn't scan the project: That project folder no longer exists\./)).toBeTruthy();
    expect(button("Retry")).toBeTruthy();
    expect(brain().value).toBe("kept");
  });

  it("saves the trimmed text with its time, and a blank save clears it", async () => {
    h = await renderSettings("brain", new MemoryFolder().handlers());
    fireEvent.change(brain(), { target: { value: "  Use pnpm.  \n" } });
    expect(button("Save").disabled).toBe(false);
    fireEvent.click(button("Save"));
    expect(h.threads().prefsFor("ws_1").brain).toBe("Use pnpm.");
    expect(typeof h.threads().prefsFor("ws_1").brainAt).toBe("string");
    expect(screen.getByText("Brain saved — new threads will start with it.")).toBeTruthy();
    expect(brain().value).toBe("Use pnpm.");
    expect(screen.getByText("Saved just now")).toBeTruthy();
    fireEvent.change(brain(), { target: { value: "   " } });
    fireEvent.click(button("Save"));
    expect(h.threads().prefsFor("ws_1")).not.toHaveProperty("brain");
    expect(h.threads().prefsFor("ws_1")).not.toHaveProperty("brainAt");
    expect(screen.getByText("Brain cleared.")).toBeTruthy();
  });

  it("refuses to save past 6,000 characters and says by how much", async () => {
    h = await renderSettings("brain", new MemoryFolder().handlers());
    fireEvent.change(brain(), { target: { value: "x".repeat(6001) } });
    expect(screen.getByText(`${(6001).toLocaleString()} / ${(6000).toLocaleString()} — 1 over; trim it to save`)).toBeTruthy();
    expect(brain().getAttribute("aria-invalid")).toBe("true");
    expect(button("Save").disabled).toBe(true);
    fireEvent.keyDown(brain(), { key: "s", ctrlKey: true });
    expect(h.threads().prefsFor("ws_1").brain).toBeUndefined();
  });

  it("Revert restores the saved Brain and Clear removes it after asking", async () => {
    h = await renderSettings("brain", new MemoryFolder().handlers(), {
      threadsDoc: { prefs: { ws_1: { brain: "Saved brain", brainAt: "2026-01-01T00:00:00.000Z" } } },
    });
    expect(brain().value).toBe("Saved brain");
    fireEvent.change(brain(), { target: { value: "changed" } });
    fireEvent.click(button("Revert"));
    expect(brain().value).toBe("Saved brain");
    fireEvent.click(button("Clear"));
    expect(
      screen.getByText("New threads in this project will start without a briefing. Threads already running are unaffected."),
    ).toBeTruthy();
    fireEvent.click(within(screen.getByRole("dialog", { name: "Clear the Brain?" })).getByRole("button", { name: "Clear" }));
    expect(h.threads().prefsFor("ws_1")).toEqual({});
    expect(brain().value).toBe("");
    expect(button("Clear").disabled).toBe(true);
  });
});
