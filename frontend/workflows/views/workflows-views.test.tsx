import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { renderApp, settle, type AppHarness } from "../../test/render-app";
import { STATE_KEY } from "../../state";
import type { Project } from "../../state/types";
import { localDateKey, THREADS_KEY, type Thread } from "../threads";
import type { ProofItem, ThreadItem, ToolItem } from "../model/thread";
import { customModelsStore, resetCustomModelsForTests } from "../../state/customModels";
import { resetDraftsForTests } from "./drafts";
import { ThreadTranscript } from "./ThreadTranscript";
import { PANEL_OPEN_KEY } from "./useChangesPanel";
import WorkflowsView from "./WorkflowsView";

const tool = (id: string, patch: Partial<ToolItem> = {}): ToolItem => ({
  id,
  at: "",
  kind: "tool",
  toolUseId: id,
  name: "Bash",
  summary: `run ${id}`,
  result: "ok",
  ...patch,
});

const proof = (ok: boolean): ProofItem => ({
  id: `p${ok}`,
  at: "",
  kind: "proof",
  ok,
  command: "npm test",
  output: "1 failing",
  durationMs: 1500,
  timedOut: false,
});

describe("the transcript", () => {
  it("shows a run of four tool calls whole and folds the middle of five", () => {
    const four = render(<ThreadTranscript items={[tool("1"), tool("2"), tool("3"), tool("4")]} />);
    expect(four.container.querySelectorAll("[data-kind=tool]")).toHaveLength(4);
    expect(four.queryByText(/tool call/)).toBeNull();
    four.unmount();

    const five = render(<ThreadTranscript items={[tool("1"), tool("2"), tool("3", { isError: true }), tool("4"), tool("5")]} />);
    expect(five.container.querySelectorAll("[data-kind=tool]")).toHaveLength(4);
    const more = five.getByRole("button", { name: "+1 tool call1 failed" });
    fireEvent.click(more);
    expect(five.container.querySelectorAll("[data-kind=tool]")).toHaveLength(5);
    fireEvent.click(five.getByRole("button", { name: "Show fewer" }));
    expect(five.container.querySelectorAll("[data-kind=tool]")).toHaveLength(4);
  });

  it("opens a tool call to its result, and waits with a spinner while the turn runs", () => {
    const view = render(<ThreadTranscript running items={[tool("a", { result: undefined }), tool("b", { result: "  " })]} />);
    const [waiting, empty] = view.container.querySelectorAll<HTMLElement>("[data-kind=tool]");
    expect(within(waiting).getByLabelText("Running")).toBeTruthy();
    fireEvent.click(within(waiting).getByRole("button"));
    expect(waiting.textContent).toContain("Waiting for the result…");
    fireEvent.click(within(empty).getByRole("button"));
    expect(empty.textContent).toContain("No output.");
  });

  it("opens a failed proof and keeps a passed one closed", () => {
    const view = render(<ThreadTranscript items={[proof(true), proof(false)]} />);
    const [passed, failed] = view.container.querySelectorAll<HTMLElement>("[data-kind=proof]");
    expect(passed.textContent).toBe("Proof passednpm test1.5 s");
    expect(failed.textContent).toBe("Proof failednpm test1.5 s1 failing");
  });

  it("marks the person's messages and renders the agent's text as Markdown", () => {
    const items: ThreadItem[] = [
      { id: "u", at: "", kind: "user", text: "Fix it" },
      { id: "a", at: "", kind: "assistant", text: "It is **done** now." },
    ];
    const view = render(<ThreadTranscript items={items} />);
    expect(view.container.querySelector("[data-kind=user]")?.textContent).toBe("> Fix it");
    expect(view.container.querySelector("[data-kind=assistant] strong")?.textContent).toBe("done");
  });
});

const project: Project = {
  id: "ws_demo",
  name: "demo",
  nameCustom: false,
  path: "/home/u/demo",
  type: "terminal",
  compute: "local",
  checkCommand: "npm test",
  createdAt: "2026-01-01T00:00:00.000Z",
  lastOpenedAt: "2026-01-01T00:00:00.000Z",
} as Project;

const storedThread = (patch: Partial<Thread>): Thread => ({
  id: "th_1",
  projectId: project.id,
  title: "Earlier work",
  permission: "acceptEdits",
  status: "idle",
  unread: false,
  items: [{ id: "u", at: "", kind: "user", text: "Do it" }],
  filesTouched: ["/home/u/demo/src/a.ts"],
  usage: { inputTokens: 10, outputTokens: 5, costUsd: 0, turns: 1 },
  createdAt: "2026-01-01T00:00:00.000Z",
  updatedAt: "2026-01-01T00:00:00.000Z",
  ...patch,
});

function store(threads: Record<string, unknown>): void {
  localStorage.setItem(
    STATE_KEY,
    JSON.stringify({ workspaces: [project], activeWorkspaceId: project.id, settings: { reopenLastWorkspace: true, appMode: "agents" } }),
  );
  localStorage.setItem(THREADS_KEY, JSON.stringify(threads));
}

describe("the Workflows page", () => {
  let h: AppHarness | undefined;
  const runs: Record<string, unknown>[] = [];
  const answers = {
    thread_active: () => [],
    thread_run: (args: Record<string, unknown>) => {
      runs.push(args.args as Record<string, unknown>);
      return null;
    },
    thread_cancel: () => true,
  };
  beforeEach(() => {
    runs.length = 0;
    resetDraftsForTests();
    resetCustomModelsForTests();
  });
  afterEach(() => {
    h?.unmount();
    h = undefined;
    vi.restoreAllMocks();
  });

  it("asks for a workflow when nothing is chosen, and says the project has none yet", async () => {
    store({});
    h = await renderApp(answers, <WorkflowsView project={project} />);
    expect(screen.getByText("Choose a workflow")).toBeTruthy();
    expect(screen.getByText("No workflows in demo yet. Create one to choose planning, building, and review models.")).toBeTruthy();
  });

  it("creates a workflow in the editor and starts its first conversation from the composer", async () => {
    store({});
    h = await renderApp(answers, <WorkflowsView project={project} />);
    fireEvent.click(screen.getByRole("button", { name: "New workflow" }));
    const dialog = screen.getByRole("dialog", { name: "New workflow" });
    fireEvent.change(within(dialog).getByPlaceholderText("demo workflow"), { target: { value: "Fixer" } });
    expect(
      within(dialog)
        .getByRole("radio", { name: /^Complex/ })
        .getAttribute("aria-checked"),
    ).toBe("true");
    fireEvent.click(within(dialog).getByRole("radio", { name: /^High risk/ }));
    expect(within(dialog).getByText(/Every request from this workflow will wait for you/)).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("radio", { name: /^Normal/ }));
    fireEvent.click(within(dialog).getByRole("button", { name: "Create workflow" }));
    await settle();

    expect(screen.getByRole("heading", { name: "Fixer" })).toBeTruthy();
    expect(screen.getByText("No conversations yet")).toBeTruthy();
    expect(screen.getByText("Build · Claude · Default")).toBeTruthy();
    const box = screen.getByLabelText("Message");
    fireEvent.change(box, { target: { value: "Fix the bug" } });
    fireEvent.keyDown(box, { key: "Enter" });
    await settle();
    expect(runs).toHaveLength(1);
    expect(runs[0].prompt).toMatch(/Fix the bug$/);
    // The conversation now exists: its own composer shows, empty.
    expect((screen.getByLabelText("Message") as HTMLTextAreaElement).value).toBe("");
    expect(document.querySelector(".thread-status")?.getAttribute("data-status")).toBe("running");
    expect(screen.getByPlaceholderText("Working… type your next message, or stop the turn")).toBeTruthy();
    expect(screen.getByText("Esc to stop")).toBeTruthy();
  });

  it("adds a claude model name of one's own to a stage, refusing one the runner would not take", async () => {
    store({});
    h = await renderApp(answers, <WorkflowsView project={project} />);
    fireEvent.click(screen.getByRole("button", { name: "New workflow" }));
    const dialog = screen.getByRole("dialog", { name: "New workflow" });
    const plan = within(dialog).getByRole("group", { name: "Plan" });
    fireEvent.change(within(plan).getByLabelText("Plan provider"), { target: { value: "claude" } });
    fireEvent.click(within(plan).getByRole("button", { name: "+ Add Claude model…" }));
    fireEvent.change(within(plan).getByLabelText("Model id"), { target: { value: "vendor/model:tag" } });
    fireEvent.click(within(plan).getByRole("button", { name: "Add" }));
    expect(within(plan).getByText("That model name isn't valid.")).toBeTruthy();
    expect(customModelsStore.get("claude")).toEqual([]);
    fireEvent.change(within(plan).getByLabelText("Model id"), { target: { value: "--model my-model.v2" } });
    fireEvent.click(within(plan).getByRole("button", { name: "Add" }));
    expect((within(plan).getByLabelText("Plan model") as HTMLSelectElement).value).toBe("my-model.v2");
    fireEvent.change(within(plan).getByLabelText("Effort"), { target: { value: "high" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Create workflow" }));
    await settle();
    expect(screen.getByText("Claude · my-model.v2 · High")).toBeTruthy();
  });

  it("shows a refused send as a toast and puts the text back", async () => {
    store({
      agents: [{ id: "ag_1", projectId: project.id, name: "Fixer", brief: "", permission: "acceptEdits", orchestration: "auto", hue: 200 }],
      selectedAgentId: "ag_1",
      prefs: { [project.id]: { dailyBudgetUsd: 5 } },
      ledger: { [project.id]: { [localDateKey()]: 5 } },
    });
    h = await renderApp(answers, <WorkflowsView project={project} />);
    expect(screen.getAllByText("Today $5.00 / $5.00").length).toBeGreaterThan(0);
    const box = screen.getByLabelText("Message") as HTMLTextAreaElement;
    fireEvent.change(box, { target: { value: "Add a page" } });
    fireEvent.click(screen.getByRole("button", { name: "Send" }));
    await settle();
    expect(runs).toHaveLength(0);
    expect(screen.getByText("Today's budget for demo ($5.00) is spent. Raise it in Project settings to continue.")).toBeTruthy();
    expect(box.value).toBe("Add a page");
  });

  it("hides the changes panel and its toggle below 900 pixels", async () => {
    store({ threads: [storedThread({})], selectedThread: { [project.id]: "th_1" } });
    localStorage.setItem(PANEL_OPEN_KEY, "1");
    let width = 899;
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(() => ({ width }) as DOMRect);
    h = await renderApp(answers, <WorkflowsView project={project} />);
    expect(screen.queryByLabelText("Changes")).toBeNull();
    expect(screen.queryByRole("button", { name: "Hide changes" })).toBeNull();
    h.unmount();

    width = 900;
    h = await renderApp(answers, <WorkflowsView project={project} />);
    const panel = screen.getByLabelText("Changes");
    expect(within(panel).getByText("a.ts")).toBeTruthy();
    expect(within(panel).getByText("src")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Hide changes" }));
    expect(screen.queryByLabelText("Changes")).toBeNull();
    expect(localStorage.getItem(PANEL_OPEN_KEY)).toBe("0");
  });

  it("renames a thread in place and shows its usage", async () => {
    store({ threads: [storedThread({})], selectedThread: { [project.id]: "th_1" } });
    h = await renderApp(answers, <WorkflowsView project={project} />);
    expect(screen.getByText("1 turn · 10 in / 5 out tokens · $0.00")).toBeTruthy();
    fireEvent.doubleClick(screen.getByRole("heading", { name: "Earlier work" }));
    const input = screen.getByLabelText("Thread title");
    fireEvent.change(input, { target: { value: "Renamed" } });
    fireEvent.keyDown(input, { key: "Escape" });
    expect(screen.getByRole("heading", { name: "Earlier work" })).toBeTruthy();
    fireEvent.doubleClick(screen.getByRole("heading", { name: "Earlier work" }));
    fireEvent.change(screen.getByLabelText("Thread title"), { target: { value: "Renamed" } });
    fireEvent.keyDown(screen.getByLabelText("Thread title"), { key: "Enter" });
    expect(screen.getByRole("heading", { name: "Renamed" })).toBeTruthy();
  });

  it("approves a ready plan from its banner, and shows why a failed thread stopped", async () => {
    store({
      threads: [
        storedThread({ status: "awaiting_approval", permission: "plan" }),
        storedThread({ id: "th_2", title: "Broken", status: "failed", lastError: "boom" }),
      ],
      selectedThread: { [project.id]: "th_1" },
    });
    h = await renderApp(answers, <WorkflowsView project={project} />);
    const banner = screen.getByRole("region", { name: "Approval" });
    expect(banner.textContent).toContain("Plan readyNothing has changed on disk yet. Reply instead to revise the plan.");
    fireEvent.click(within(banner).getByRole("button", { name: "Approve & implement" }));
    await settle();
    expect(runs).toHaveLength(1);
    expect(runs[0].prompt).toMatch(/Approved\. Go ahead and implement the plan exactly as described\.$/);
    expect(runs[0].permission).toBe("acceptEdits");

    fireEvent.click(screen.getByRole("button", { name: /^Broken/ }));
    expect(screen.getByRole("region", { name: "Failure" }).textContent).toBe("boomSend a message to pick it back up.");
  });

  it("validates a routine and lists it with its schedule", async () => {
    store({
      agents: [{ id: "ag_1", projectId: project.id, name: "Fixer", brief: "", permission: "plan", orchestration: "auto", hue: 200 }],
      selectedAgentId: "ag_1",
    });
    h = await renderApp(answers, <WorkflowsView project={project} />);
    fireEvent.click(screen.getByRole("button", { name: "Routines" }));
    expect(screen.getByText(/^No routines yet\./)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "New routine" }));
    const dialog = screen.getByRole("dialog", { name: "New routine" });
    expect(within(dialog).getByText(/This agent is set to Plan first/)).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Create routine" }));
    expect(within(dialog).getByRole("alert").textContent).toBe("Describe what the agent should do on each run.");
    fireEvent.change(within(dialog).getByLabelText(/What to do each run/), { target: { value: "Run the nightly audit" } });
    fireEvent.click(within(dialog).getByRole("radio", { name: "Every N minutes / hours" }));
    fireEvent.change(within(dialog).getByLabelText("How often"), { target: { value: "2" } });
    fireEvent.change(within(dialog).getByLabelText("Unit"), { target: { value: "hours" } });
    expect(within(dialog).getByText(/^Next run /)).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Create routine" }));
    await settle();
    const panel = screen.getByRole("dialog", { name: "Routines" });
    expect(within(panel).getByText("Run the nightly audit")).toBeTruthy();
    expect(within(panel).getByText("Every 2 hours")).toBeTruthy();
    expect(within(panel).getByText("Never run")).toBeTruthy();
    fireEvent.click(within(panel).getByRole("button", { name: "Run now" }));
    await settle();
    expect(within(panel).getByRole("button", { name: "Running…" })).toHaveProperty("disabled", true);
    expect(runs).toHaveLength(1);
    expect(within(panel).getByText("Last run just now")).toBeTruthy();
    // The routine's request answers once its run is over.
    act(() => h!.fake.emit("thread://event", { runId: runs[0].runId, kind: "done", line: null, ok: true, cancelled: false, error: null }));
    await waitFor(() => expect(screen.getByText('Started "Run the nightly audit".')).toBeTruthy(), { timeout: 3_000 });
    fireEvent.click(within(panel).getByRole("switch", { name: "Pause routine" }));
    expect(within(panel).getByText("Paused")).toBeTruthy();
  });

  it("inserts a saved prompt at the cursor from the picker", async () => {
    store({
      threads: [storedThread({})],
      selectedThread: { [project.id]: "th_1" },
      prompts: [
        { id: "pr_1", title: "Review", body: "Review the diff", projectId: null, createdAt: "" },
        { id: "pr_2", title: "Other project", body: "x", projectId: "elsewhere", createdAt: "" },
      ],
    });
    h = await renderApp(answers, <WorkflowsView project={project} />);
    fireEvent.click(screen.getByRole("button", { name: "Prompts" }));
    const picker = screen.getByRole("dialog", { name: "Saved prompts" });
    expect(within(picker).queryByText("Other project")).toBeNull();
    fireEvent.change(within(picker).getByLabelText("Filter prompts"), { target: { value: "zzz" } });
    expect(within(picker).getByText("Nothing matches “zzz”")).toBeTruthy();
    fireEvent.change(within(picker).getByLabelText("Filter prompts"), { target: { value: "rev" } });
    fireEvent.keyDown(within(picker).getByLabelText("Filter prompts"), { key: "Enter" });
    expect((screen.getByLabelText("Message") as HTMLTextAreaElement).value).toBe("Review the diff");
    expect(screen.queryByRole("dialog", { name: "Saved prompts" })).toBeNull();
    await act(async () => undefined);
  });
});
