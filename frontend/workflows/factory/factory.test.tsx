import { fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { renderApp, settle, type AppHarness } from "../../test/render-app";
import { STATE_KEY } from "../../state";
import type { Project } from "../../state/types";
import { LOOPS_KEY } from "../loops";
import FactoryBoard from "./FactoryBoard";
import { resetGoalDraftsForTests } from "./goalDrafts";

const project: Project = {
  id: "ws_demo",
  name: "demo",
  nameCustom: false,
  path: "/home/u/demo",
  type: "terminal",
  compute: "local",
  checkCommand: "make check",
  createdAt: "2026-01-01T00:00:00.000Z",
  lastOpenedAt: "2026-01-01T00:00:00.000Z",
} as Project;

const goal = (id: string, patch: Record<string, unknown> = {}) => ({
  id,
  projectId: project.id,
  name: "",
  goal: `Goal ${id}`,
  createdAt: `2026-01-01T00:00:${id.padStart(2, "0")}.000Z`,
  ...patch,
});

function store(loops: unknown[]): void {
  localStorage.setItem(
    STATE_KEY,
    JSON.stringify({ workspaces: [project], activeWorkspaceId: project.id, settings: { reopenLastWorkspace: true, appMode: "factory" } }),
  );
  localStorage.setItem(LOOPS_KEY, JSON.stringify({ loops }));
}

describe("the Factory board", () => {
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
    resetGoalDraftsForTests();
  });
  afterEach(() => {
    h?.unmount();
    h = undefined;
  });

  it("invites a first goal and opens it in the form with the project's check", async () => {
    store([]);
    h = await renderApp(answers, <FactoryBoard project={project} />);
    expect(screen.getByText("demo / Factory")).toBeTruthy();
    expect(screen.getByText("A clear goal. A checkable result.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Create your first goal" }));
    await settle();
    const form = screen.getByRole("form", { name: "Edit goal" });
    expect((within(form).getByPlaceholderText("make check") as HTMLInputElement).value).toBe("make check");
    expect(within(form).getByText("Good when `make check` exits 0 and the agent calls it done.")).toBeTruthy();
    expect(within(form).queryByRole("button", { name: "Cancel" })).toBeNull();
    const save = within(form).getByRole("button", { name: "Save & run" });
    expect(save).toHaveProperty("disabled", true);

    const text = within(form).getByLabelText("Goal");
    fireEvent.change(text, { target: { value: "Make the tests pass" } });
    fireEvent.change(text, { target: { value: "" } });
    expect(within(form).getByText("Give the loop a goal first.")).toBeTruthy();
    fireEvent.change(text, { target: { value: "Make the tests pass" } });
    fireEvent.change(within(form).getByLabelText("Criteria"), {
      target: { value: Array.from({ length: 13 }, (_, i) => `c${i}`).join("\n") },
    });
    expect(within(form).getByText("Only the first 12 lines count.")).toBeTruthy();
    expect(within(form).getByText("Good when all 12 criteria are met and `make check` exits 0.")).toBeTruthy();
    fireEvent.click(save);
    await settle();

    expect(runs).toHaveLength(1);
    expect(runs[0].prompt).toContain("<goal>\nMake the tests pass\n</goal>");
    const card = document.querySelector(".goal-card")!;
    expect(within(card as HTMLElement).getByText("Pass 1/4")).toBeTruthy();
    expect(within(card as HTMLElement).getByRole("button", { name: "Stop" })).toBeTruthy();
    expect(card.querySelectorAll(".pass-tick")).toHaveLength(4);
  });

  it("holds at most twelve goals", async () => {
    store(Array.from({ length: 12 }, (_, i) => goal(String(i + 1))));
    h = await renderApp(answers, <FactoryBoard project={project} />);
    expect(screen.getByRole("button", { name: "New goal" })).toHaveProperty("disabled", true);
    expect(screen.getByRole("tab", { name: /All goals/ }).textContent).toBe("All goals12");
  });

  it("filters goals and says when a filter is empty", async () => {
    store([goal("1", { status: "passed", passes: [{ n: 1, verdict: "done", checkOk: true, met: null, at: "" }], pass: 1 }), goal("2")]);
    h = await renderApp(answers, <FactoryBoard project={project} />);
    fireEvent.click(screen.getByRole("tab", { name: /Needs attention/ }));
    expect(screen.getByText("No goals need attention.")).toBeTruthy();
    expect(screen.getByText("Nothing needs your attention")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "View all goals" }));
    fireEvent.click(screen.getByRole("tab", { name: /Passed/ }));
    const card = document.querySelector(".goal-card") as HTMLElement;
    expect(within(card).getByText("All checks passed")).toBeTruthy();
    expect(within(card).getByRole("button", { name: "Run again" })).toBeTruthy();
  });

  it("keeps an unsaved edit when the board goes away and comes back", async () => {
    store([goal("1")]);
    h = await renderApp(answers, <FactoryBoard project={project} />);
    fireEvent.click(screen.getByRole("button", { name: "Edit goal" }));
    fireEvent.change(screen.getByLabelText("Goal"), { target: { value: "A better goal" } });
    h.unmount();

    h = await renderApp(answers, <FactoryBoard project={project} />);
    expect((screen.getByLabelText("Goal") as HTMLTextAreaElement).value).toBe("A better goal");
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(document.querySelector(".goal-card")).toBeTruthy();
    h.unmount();
    h = await renderApp(answers, <FactoryBoard project={project} />);
    expect(document.querySelector(".goal-card")).toBeTruthy();
  });
});
