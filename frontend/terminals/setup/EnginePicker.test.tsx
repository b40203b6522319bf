import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../../platform/fake-bridge";
import type { PaneSlot } from "../model/catalog";
import { resetCliAvailabilityForTests } from "../cliAvailability";
import { addCustomModel, CUSTOM_MODELS_KEY, customModelsStore, resetCustomModelsForTests } from "../../state/customModels";
import { EnginePicker, pickerPlacement } from "./EnginePicker";

let bridge: FakeBridge;
let found: Record<string, boolean>;
let picks: PaneSlot[];
let closes: number;

beforeEach(() => {
  resetCliAvailabilityForTests();
  resetCustomModelsForTests();
  found = { claude: true, grok: true, opencode: true, codex: false, gemini: true, aider: false };
  picks = [];
  closes = 0;
  bridge = installFakeBridge({
    cli_probe: (args) => (args.ids as string[]).map((id) => ({ id, found: found[id] ?? false, path: null, version: null })),
    "plugin:clipboard-manager|write_text": () => null,
  });
});
afterEach(() => {
  vi.useRealTimers();
  bridge.uninstall();
  resetCliAvailabilityForTests();
  resetCustomModelsForTests();
});

/** The picker over a value that follows its picks, as the designer holds it. */
function Harness({ initial }: { initial: PaneSlot }) {
  const [value, setValue] = useState(initial);
  const [open, setOpen] = useState(true);
  return (
    <>
      <div data-testid="outside">board</div>
      <div data-testid="value">{JSON.stringify(value)}</div>
      {open && (
        <EnginePicker
          anchor={{ left: 40, top: 100, bottom: 120 }}
          value={value}
          onPick={(slot) => {
            picks.push(slot);
            setValue(slot);
          }}
          onClose={() => {
            closes += 1;
            setOpen(false);
          }}
        />
      )}
    </>
  );
}

async function mount(initial: PaneSlot) {
  const view = render(<Harness initial={initial} />);
  await act(async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  });
  return view;
}

const picker = () => screen.getByRole("dialog", { name: "Choose engine" });
const row = (name: string) =>
  within(picker())
    .getAllByRole("button")
    .find((b) => b.classList.contains("engine-row") && b.querySelector(".engine-row-name")?.textContent === name)!;

describe("pickerPlacement", () => {
  const win = { width: 1000, height: 800 };
  it.each([
    [
      { left: 100, top: 200, bottom: 220 },
      { width: 300, height: 200 },
      { left: 100, top: 226 },
    ],
    [
      { left: 900, top: 200, bottom: 220 },
      { width: 300, height: 200 },
      { left: 692, top: 226 },
    ],
    [
      { left: 2, top: 200, bottom: 220 },
      { width: 300, height: 200 },
      { left: 8, top: 226 },
    ],
    [
      { left: 100, top: 700, bottom: 720 },
      { width: 300, height: 200 },
      { left: 100, top: 494 },
    ],
    [
      { left: 100, top: 100, bottom: 120 },
      { width: 300, height: 780 },
      { left: 100, top: 8 },
    ],
  ])("anchor %j, picker %j → %j", (anchor, size, pos) => {
    expect(pickerPlacement(anchor, size, win)).toEqual(pos);
  });
});

describe("EnginePicker", () => {
  it("lists the agents and the shells, marks missing CLIs and keeps them selectable", async () => {
    await mount({ id: "claude" });
    const names = [...picker().querySelectorAll(".engine-row-name")].map((e) => e.textContent);
    expect(names).toEqual([
      "Claude Code",
      "Grok Build",
      "OpenCode",
      "Codex",
      "Gemini",
      "Aider",
      "AI machine",
      "Custom…",
      "zsh",
      "bash",
      "fish",
      "Plain shell",
    ]);
    expect(row("Codex").textContent).toContain("Not installed");
    expect(row("Codex").getAttribute("title")).toBe("Codex wasn't found on this machine");
    expect(row("Gemini").textContent).toContain("GEMINI");

    fireEvent.click(row("Codex"));
    expect(picks).toEqual([{ id: "codex", model: undefined, permission: undefined }]);
    expect(closes).toBe(0);
    const hint = picker().querySelector(".engine-missing")!;
    expect(hint.textContent).toContain("codex wasn't found on this machine. Install it with:");
    expect(
      within(hint as HTMLElement)
        .getByRole("button")
        .getAttribute("title"),
    ).toBe("Copy the install command");
  });

  it("copies a missing CLI's install hint and shows a check for 1.4 s", async () => {
    await mount({ id: "codex" });
    vi.useFakeTimers();
    const copy = screen.getByTitle("Copy the install command");
    await act(async () => {
      fireEvent.click(copy);
      await Promise.resolve();
    });
    expect(bridge.calls.filter((c) => c.cmd === "plugin:clipboard-manager|write_text").map((c) => c.args.text)).toEqual([
      "npm install -g @openai/codex",
    ]);
    const iconPath = () => copy.querySelector("svg")!.innerHTML;
    const checked = iconPath();
    act(() => vi.advanceTimersByTime(1_399));
    expect(iconPath()).toBe(checked);
    act(() => vi.advanceTimersByTime(1));
    expect(iconPath()).not.toBe(checked);
  });

  it("a missing CLI without an install hint says to install it and reopen the menu", async () => {
    found.grok = false;
    await mount({ id: "grok" });
    expect(picker().querySelector(".engine-missing")!.textContent).toBe(
      "grok wasn't found on this machine. Install it, then reopen this menu.",
    );
  });

  it("picks a model and closes; Default picks none", async () => {
    await mount({ id: "claude", permission: "edits" });
    const chips = within(picker()).getByRole("group", { name: "Model" });
    expect(
      within(chips)
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["Default", "Fable", "Opus", "Sonnet", "Haiku", "Opus 5", "+"]);
    expect(within(chips).getByRole("button", { name: "Default" }).getAttribute("title")).toBe(
      "Use Claude Code's own configured default model",
    );
    fireEvent.click(within(chips).getByRole("button", { name: "Sonnet" }));
    expect(picks).toEqual([{ id: "claude", permission: "edits", model: "sonnet" }]);
    expect(closes).toBe(1);
  });

  it("Alt-click removes a custom model but picks a built-in one", async () => {
    localStorage.setItem(CUSTOM_MODELS_KEY, JSON.stringify({ claude: ["claude-opus-4-5", "my-model"] }));
    await mount({ id: "claude", model: "my-model" });
    const chip = (name: string) => within(within(picker()).getByRole("group", { name: "Model" })).getByRole("button", { name });
    expect(chip("Opus 4.5").getAttribute("title")).toBe("claude-opus-4-5 — Alt-click to remove");
    fireEvent.click(chip("Opus 4.5"), { altKey: true });
    expect(customModelsStore.get("claude")).toEqual(["my-model"]);
    expect(picks).toEqual([]);
    fireEvent.click(chip("My Model"), { altKey: true });
    expect(customModelsStore.get("claude")).toEqual([]);
    // It was the pane's model, so the pane falls back to the default.
    expect(picks).toEqual([{ id: "claude", model: undefined }]);
    expect(closes).toBe(0);
    fireEvent.click(chip("Haiku"), { altKey: true });
    expect(picks.at(-1)).toEqual({ id: "claude", model: "haiku" });
    expect(closes).toBe(1);
  });

  it("adds a model by id from the + field and picks it", async () => {
    await mount({ id: "grok" });
    fireEvent.click(screen.getByTitle("Add a model by id"));
    const field = screen.getByPlaceholderText("Model id, e.g. claude-opus-5");
    fireEvent.change(field, { target: { value: "bad id!" } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(picks).toEqual([]);
    fireEvent.change(field, { target: { value: "--model grok-5-fast" } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(customModelsStore.get("grok")).toEqual(["grok-5-fast"]);
    expect(picks).toEqual([{ id: "grok", model: "grok-5-fast" }]);
    expect(closes).toBe(1);
  });

  it("offers the access levels the agent supports and stays open on a pick", async () => {
    await mount({ id: "gemini", model: undefined });
    const access = within(picker()).getByRole("group", { name: "Access" });
    expect(
      within(access)
        .getAllByRole("button")
        .map((b) => [b.textContent, b.classList.contains("on")]),
    ).toEqual([
      ["Ask", true],
      ["Auto edits", false],
      ["Full access", false],
    ]);
    fireEvent.click(within(access).getByRole("button", { name: "Full access" }));
    expect(picks.at(-1)).toEqual({ id: "gemini", model: undefined, permission: "full" });
    fireEvent.click(within(within(picker()).getByRole("group", { name: "Access" })).getByRole("button", { name: "Ask" }));
    expect(picks.at(-1)).toEqual({ id: "gemini", model: undefined, permission: undefined });
    expect(closes).toBe(0);
  });

  it("switching agents keeps an access level the new agent supports, and drops one it does not", async () => {
    await mount({ id: "claude", model: "opus", permission: "edits" });
    fireEvent.click(row("Gemini"));
    expect(picks.at(-1)).toEqual({ id: "gemini", model: undefined, permission: "edits" });
    fireEvent.click(row("AI machine"));
    expect(picks.at(-1)).toEqual({ id: "localaider", model: undefined, permission: undefined });
    expect(
      within(within(picker()).getByRole("group", { name: "Access" }))
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["Ask", "Full access"]);
  });

  it("sets a custom command, remembering a catalogue model it names", async () => {
    await mount({ id: "claude" });
    fireEvent.click(row("Custom…"));
    expect(picks).toEqual([]);
    const field = screen.getByPlaceholderText("Command, e.g. my-agent --flag");
    fireEvent.change(field, { target: { value: "  claude --model team-model-1 --verbose " } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(picks).toEqual([{ id: "custom", customCommand: "claude --model team-model-1 --verbose" }]);
    expect(customModelsStore.get("claude")).toEqual(["team-model-1"]);
    expect(closes).toBe(1);
  });

  it("picks a shell and closes", async () => {
    await mount({ id: "claude" });
    fireEvent.click(row("bash"));
    expect(picks).toEqual([{ id: "bash" }]);
    expect(closes).toBe(1);
  });

  it("closes on Escape and on a press outside it, not on a press inside", async () => {
    await mount({ id: "claude" });
    fireEvent.pointerDown(row("Gemini"));
    expect(closes).toBe(0);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(closes).toBe(1);
    await mount({ id: "claude" });
    fireEvent.pointerDown(screen.getAllByTestId("outside")[1]);
    expect(closes).toBe(2);
  });

  it("follows the custom model store while open", async () => {
    await mount({ id: "codex" });
    const chips = () =>
      within(within(picker()).getByRole("group", { name: "Model" }))
        .getAllByRole("button")
        .map((b) => b.textContent);
    expect(chips()).toEqual(["Default", "+"]);
    act(() => {
      addCustomModel("codex", "gpt-5");
    });
    expect(chips()).toEqual(["Default", "Gpt 5", "+"]);
  });
});
