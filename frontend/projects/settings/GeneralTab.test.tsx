import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { localDateKey } from "../../workflows/threads";
import { settle } from "../../test/render-app";
import type { CommandRun } from "../commands";
import { MemoryFolder, renderSettings, ROOT, type SettingsHarness } from "./test/harness";

let h: SettingsHarness;
afterEach(() => h?.unmount());

const pkg = JSON.stringify({ scripts: { test: "vitest", build: "vite build", lint: "eslint ." } });
const field = (name: string) => screen.getByRole("textbox", { name }) as HTMLInputElement;
const detected = () =>
  within(screen.getByRole("group", { name: "Detected commands" }))
    .getAllByRole("button")
    .map((b) => b.textContent);

function commit(input: HTMLInputElement, text: string) {
  fireEvent.change(input, { target: { value: text } });
  fireEvent.blur(input);
}

describe("project settings: General", () => {
  it("suggests checks from package.json and the folder, without the one in the field", async () => {
    const folder = new MemoryFolder({ "package.json": pkg, "Cargo.toml": "" });
    h = await renderSettings("general", folder.handlers());
    expect(detected()).toEqual(["npm test", "npm run lint", "npm run build", "cargo test"]);
    fireEvent.change(field("Check command"), { target: { value: "npm test" } });
    expect(detected()).toEqual(["npm run lint", "npm run build", "cargo test"]);
  });

  it("stores the trimmed check command, a picked suggestion, and removes it when blank", async () => {
    h = await renderSettings("general", new MemoryFolder({ "package.json": pkg }).handlers());
    commit(field("Check command"), "  make check  ");
    expect(field("Check command").value).toBe("make check");
    expect(h.app().state.projects[0].checkCommand).toBe("make check");
    fireEvent.click(screen.getByRole("button", { name: "npm run lint" }));
    expect(h.app().state.projects[0].checkCommand).toBe("npm run lint");
    commit(field("Check command"), "   ");
    expect(h.app().state.projects[0].checkCommand).toBeUndefined();
    expect(JSON.parse(JSON.stringify(h.app().state.projects[0]))).not.toHaveProperty("checkCommand");
  });

  it("shows why suggestions are missing when the folder cannot be listed", async () => {
    const folder = new MemoryFolder();
    h = await renderSettings("general", { ...folder.handlers(), project_list_dir: () => Promise.reject("That folder no longer exists.") });
    expect(screen.getByText("Couldn't look for suggestions: That folder no longer exists.")).toBeTruthy();
  });

  it("runs the check for 15 minutes at most and shows a timed-out run", async () => {
    let finish: (run: CommandRun) => void = () => {};
    const run = vi.fn(() => new Promise<CommandRun>((ok) => (finish = ok)));
    h = await renderSettings(
      "general",
      { ...new MemoryFolder().handlers(), project_run_check: run },
      { project: { checkCommand: "sleep 9999" } },
    );
    fireEvent.click(screen.getByRole("button", { name: "Run now" }));
    expect(run).toHaveBeenCalledWith({ cwd: ROOT, command: "sleep 9999", timeoutSecs: 900 });
    expect(screen.getByText("Running sleep 9999 — this can take up to 15 minutes.")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Running…" }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => finish({ ok: false, code: null, timedOut: true, durationMs: 900_000, output: "\n(output unavailable)\n" }));
    for (const chip of ["Failed", "exit —", "Timed out", "15m 0s"]) expect(screen.getByText(chip)).toBeTruthy();
    expect(screen.getByRole("generic", { name: "Check output" }).textContent).toBe("(output unavailable)");
  });

  it("says why a check could not start", async () => {
    h = await renderSettings(
      "general",
      {
        ...new MemoryFolder().handlers(),
        project_run_check: () => Promise.reject("Couldn't start that command: No such file or directory"),
      },
      { project: { checkCommand: "npm test" } },
    );
    fireEvent.click(screen.getByRole("button", { name: "Run now" }));
    await settle();
    expect(screen.getByText("Couldn't run the check: Couldn't start that command: No such file or directory")).toBeTruthy();
  });

  it("the proof-gate switch needs a command and flips the project's preference", async () => {
    h = await renderSettings("general", new MemoryFolder().handlers());
    const toggle = screen.getByRole("switch", { name: "Run after every agent turn that edits files" }) as HTMLButtonElement;
    expect(toggle.disabled).toBe(true);
    // Without a command nothing runs after a turn: the switch is drawn off.
    expect(toggle.getAttribute("aria-checked")).toBe("false");
    expect(screen.getByText("Set a check command first.")).toBeTruthy();
    commit(field("Check command"), "npm test");
    expect(toggle.disabled).toBe(false);
    expect(toggle.getAttribute("aria-checked")).toBe("true");
    fireEvent.click(toggle);
    expect(h.threads().prefsFor("ws_1").proofOnFinish).toBe(false);
  });

  it.each([
    ["12.345", 12.35, "12.35"],
    ["50000", 10000, "10000"],
  ])("a cap typed as %s is stored as %d", async (typed, stored, shown) => {
    h = await renderSettings("general", new MemoryFolder().handlers());
    commit(field("Daily cap (USD)"), typed);
    expect(h.threads().prefsFor("ws_1").dailyBudgetUsd).toBe(stored);
    expect(field("Daily cap (USD)").value).toBe(shown);
  });

  it("says at once why a cap differs from what was typed, until the next edit", async () => {
    h = await renderSettings("general", new MemoryFolder().handlers());
    commit(field("Daily cap (USD)"), "99999999");
    expect(field("Daily cap (USD)").value).toBe("10000");
    expect(screen.getByRole("status").textContent).toBe("The cap is at most $10000.00 — $10000.00 is set.");
    fireEvent.change(field("Daily cap (USD)"), { target: { value: "20" } });
    expect(screen.queryByText("The cap is at most $10000.00 — $10000.00 is set.")).toBeNull();
  });

  it("refuses a bad cap and removes the cap for 0 or blank", async () => {
    h = await renderSettings("general", new MemoryFolder().handlers(), { threadsDoc: { prefs: { ws_1: { dailyBudgetUsd: 5 } } } });
    for (const bad of ["-5", "abc"]) {
      commit(field("Daily cap (USD)"), bad);
      expect(screen.getByText("Enter a positive dollar amount, or leave it blank for no cap.")).toBeTruthy();
      expect(h.threads().prefsFor("ws_1").dailyBudgetUsd).toBe(5);
    }
    commit(field("Daily cap (USD)"), "0");
    expect(h.threads().prefsFor("ws_1").dailyBudgetUsd).toBeUndefined();
    expect(field("Daily cap (USD)").value).toBe("");
    commit(field("Daily cap (USD)"), "3");
    commit(field("Daily cap (USD)"), "");
    expect(h.threads().prefsFor("ws_1").dailyBudgetUsd).toBeUndefined();
  });

  it("shows today's spend against the cap and the two-week chart", async () => {
    h = await renderSettings("general", new MemoryFolder().handlers(), {
      threadsDoc: { prefs: { ws_1: { dailyBudgetUsd: 2 } }, ledger: { ws_1: { [localDateKey()]: 2.5, "1999-01-01": 40 } } },
    });
    expect(screen.getByText("Today: $2.50 of $2.00")).toBeTruthy();
    expect(screen.getByText("Cap reached")).toBeTruthy();
    expect(screen.getByRole("progressbar", { name: "Today's spend against the daily cap" }).className).toContain("is-over");
    expect(screen.getByRole("img", { name: "Daily spend for the last 14 days, $2.50 in total, highest day $2.50" })).toBeTruthy();
  });

  it("warns about a missing folder and keeps the rest usable", async () => {
    h = await renderSettings("general", { ...new MemoryFolder().handlers(), path_exists: () => false });
    expect(screen.getByText(/This folder is missing — it may have been moved\./)).toBeTruthy();
    expect((screen.getByRole("button", { name: "Reveal" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Open in VS Code" }) as HTMLButtonElement).disabled).toBe(true);
    commit(field("Name"), "  renamed  ");
    expect(h.app().state.projects[0].name).toBe("renamed");
    commit(field("Name"), "   ");
    expect(field("Name").value).toBe("renamed");
  });
});

describe("project settings: Agent CLIs", () => {
  it("lists all eight tools in a fixed order, missing ones as not found", async () => {
    h = await renderSettings("agents", {
      cli_probe: () => [
        { id: "git", found: true, path: "/usr/bin/git", version: "git version 2.39.5" },
        { id: "claude", found: true, path: "/opt/claude", version: "1.0.0" },
      ],
    });
    expect(screen.getByText(/as found on your PATH\. 2 of 8 installed\./)).toBeTruthy();
    const rows = screen.getAllByRole("row").slice(1);
    expect(rows.map((r) => r.querySelector("td")?.textContent)).toEqual([
      "claude Claude Code",
      "codex Codex CLI",
      "gemini Gemini CLI",
      "grok Grok Build",
      "aider Aider",
      "opencode OpenCode",
      "git Git",
      "gh GitHub CLI",
    ]);
    expect([...rows[1].querySelectorAll("td")].map((c) => c.textContent)).toEqual(["codex Codex CLI", "Not found", "—", "—"]);
    expect([...rows[6].querySelectorAll("td")].map((c) => c.textContent)).toEqual([
      "git Git",
      "Installed",
      "git version 2.39.5",
      "/usr/bin/git",
    ]);
    expect(h.fake.calls.find((c) => c.cmd === "cli_probe")?.args).toEqual({
      ids: ["claude", "codex", "gemini", "grok", "aider", "opencode", "git", "gh"],
      withVersion: true,
    });
  });

  it("offers a retry after a failed probe", async () => {
    const fails: ((e: unknown) => void)[] = [];
    let answer = false;
    h = await renderSettings("agents", {
      cli_probe: (a) =>
        !a.withVersion
          ? []
          : answer
            ? [{ id: "gh", found: true, path: "/usr/bin/gh", version: "2" }]
            : new Promise((_, bad) => fails.push(bad)),
    });
    expect((screen.getByRole("button", { name: "Checking…" }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => fails[0]("probe failed"));
    expect(screen.getByText(/Couldn't check the installed CLIs: probe failed/)).toBeTruthy();
    answer = true;
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await settle();
    expect(screen.getByText(/1 of 8 installed\./)).toBeTruthy();
  });
});
