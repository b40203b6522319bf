import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { FakeBridge, FakeHandler } from "../../platform/fake-bridge";
import type { Project } from "../../state/types";
import { renderApp, type AppHarness } from "../../test/render-app";
import { newMachine } from "../../workflows/model/machines";
import type { GitChange } from "../commands";
import { DockChanges } from "./DockChanges";

const project = { id: "p1", name: "demo", path: "/repo" } as Project;
const change = (path: string, index: string, worktree: string, from: string | null = null): GitChange => ({ path, index, worktree, from });

let bridge: FakeBridge;
let harness: AppHarness | undefined;
afterEach(() => {
  harness?.unmount();
  harness = undefined;
  localStorage.clear();
});

async function mount(changes: GitChange[], extra: Record<string, FakeHandler> = {}) {
  let current = changes;
  harness = await renderApp(
    {
      git_changes: () => ({ isRepo: true, branch: "main", hasCommits: true, changes: current }),
      git_file_diff: ({ staged }) => (staged ? "@@ -1 +1 @@\n-old\n+staged\n" : "@@ -1 +1 @@\n-staged\n+worktree\n"),
      git_stage: () => null,
      git_unstage: () => null,
      ...extra,
    },
    <DockChanges project={project} active={false} />,
  );
  bridge = harness.fake;
  return { setChanges: (next: GitChange[]) => (current = next) };
}

const group = (name: string) => screen.getByRole("region", { name });

describe("DockChanges", () => {
  it("shows a file edited after staging in both groups, each with its own diff", async () => {
    await mount([change("src/app.ts", "M", "M"), change("notes.txt", "?", "?")]);
    await screen.findByText("Commit 1 staged");
    expect(within(group("Staged")).getAllByRole("listitem")).toHaveLength(1);
    expect(within(group("Changes")).getAllByRole("listitem")).toHaveLength(2);

    fireEvent.click(within(group("Staged")).getByTitle("Modified — src/app.ts"));
    expect((await screen.findByText("+staged")).className).toContain("dk-diff-add");
    fireEvent.click(within(group("Changes")).getByTitle("Modified — src/app.ts"));
    expect((await screen.findByText("+worktree")).className).toContain("dk-diff-add");
    expect(bridge.calls.filter((c) => c.cmd === "git_file_diff").map((c) => c.args)).toEqual([
      { path: "/repo", file: "src/app.ts", staged: true, untracked: false },
      { path: "/repo", file: "src/app.ts", staged: false, untracked: false },
    ]);
  });

  it("builds only the rows in view of a long group, and the right ones after a scroll", async () => {
    await mount(Array.from({ length: 5_000 }, (_, i) => change(`src/file${i}.ts`, " ", "M")));
    await screen.findByText("5000");
    const rows = () => within(group("Changes")).getAllByRole("listitem");
    expect(rows().length).toBeLessThan(100);
    expect(rows()[0].textContent).toContain("file0.ts");

    const scroller = group("Changes").closest(".dk-groups")!;
    scroller.scrollTop = 4_000 * 24;
    fireEvent.scroll(scroller);
    const names = rows().map((row) => within(row).getByRole("button", { pressed: false }).title);
    expect(names).toContain("Modified — src/file4000.ts");
    expect(names[names.indexOf("Modified — src/file4000.ts") + 1]).toBe("Modified — src/file4001.ts");
    expect(names).not.toContain("Modified — src/file0.ts");
    expect(rows().length).toBeLessThan(100);
  });

  it("moves the selection to Staged after staging the selected file", async () => {
    const repo = await mount([change("a.txt", " ", "M")]);
    fireEvent.click(await screen.findByTitle("Modified — a.txt"));
    await screen.findByText("working tree");
    repo.setChanges([change("a.txt", "M", " ")]);
    fireEvent.click(screen.getByRole("button", { name: "Stage a.txt" }));
    await screen.findByText("staged");
    expect(bridge.calls.find((c) => c.cmd === "git_stage")?.args).toEqual({ path: "/repo", files: ["a.txt"] });
  });

  it("unstages a rename with its source path", async () => {
    await mount([change("new.ts", "R", " ", "old.ts"), change("b.ts", "A", " ")]);
    fireEvent.click(await screen.findByText("Unstage all"));
    await waitFor(() =>
      expect(bridge.calls.find((c) => c.cmd === "git_unstage")?.args).toEqual({ path: "/repo", files: ["new.ts", "old.ts", "b.ts"] }),
    );
  });

  it("commits the trimmed message and keeps a failure in the commit box", async () => {
    const answers: (() => string)[] = [
      () => {
        throw "Nothing is staged.";
      },
      () => "abc1234",
    ];
    await mount([change("a.txt", "M", " ")], { git_commit: () => answers.shift()!() });
    const box = await screen.findByLabelText("Commit message");
    fireEvent.change(box, { target: { value: "  Fix it \n" } });
    fireEvent.keyDown(box, { key: "Enter", ctrlKey: true });
    expect((await screen.findByRole("alert")).textContent).toBe("Nothing is staged.");
    expect((box as HTMLTextAreaElement).value).toBe("  Fix it \n");

    await act(async () => fireEvent.click(screen.getByText("Commit 1 staged")));
    await screen.findByText("Committed abc1234");
    expect((box as HTMLTextAreaElement).value).toBe("");
    expect(bridge.calls.filter((c) => c.cmd === "git_commit").map((c) => c.args.message)).toEqual(["Fix it", "Fix it"]);
  });

  it("keeps the last list when a refresh fails", async () => {
    let fail = false;
    await mount([], {
      git_changes: () => {
        if (fail) throw "git exploded";
        return { isRepo: true, branch: "", hasCommits: false, changes: [change("a.txt", "?", "?")] };
      },
    });
    await screen.findByText("new repo · no commits yet");
    fail = true;
    fireEvent.click(screen.getByRole("button", { name: "Refresh changes" }));
    expect((await screen.findByText("Refresh failed")).getAttribute("title")).toBe("git exploded");
    expect(within(group("Changes")).getAllByRole("listitem")).toHaveLength(1);
  });
});

describe("Draft", () => {
  const machine = newMachine({
    id: "machine_1",
    name: "desk",
    endpoint: "http://127.0.0.1:9",
    model: "gpt-oss-20b",
    token: "sekret",
    modelOptions: { "gpt-oss-20b": { temperature: 0.3, thinking: true, reasoningEffort: "high" } },
  });

  it("is offered only with local chores on and a machine that has an address", async () => {
    await mount([change("a.txt", "M", " ")]);
    await screen.findByText("Commit 1 staged");
    expect(screen.queryByRole("button", { name: "Draft" })).toBeNull();
    act(() => harness!.app().actions.updateSettings({ localChores: true, machines: [{ ...machine, endpoint: "  " }] }));
    expect(screen.queryByRole("button", { name: "Draft" })).toBeNull();
    act(() => harness!.app().actions.updateSettings({ machines: [machine] }));
    expect(screen.getByRole("button", { name: "Draft" }).title).toBe("Write a message from the staged diff, on the AI machine");
  });

  it("sends the staged diffs to the default machine and fills in the cleaned reply", async () => {
    await mount([change("a.txt", "M", " "), change("gone.bin", "A", " "), change("w.txt", " ", "M")], {
      git_file_diff: ({ file }) => {
        if (file === "gone.bin") throw "git broke";
        return "@@ -1 +1 @@\n-old\n+new\n";
      },
      local_complete: () => '```text\n"feat(a): use the new value"\n```',
    });
    act(() => harness!.app().actions.updateSettings({ localChores: true, machines: [machine] }));
    fireEvent.click(await screen.findByRole("button", { name: "Draft" }));
    const box = screen.getByLabelText("Commit message") as HTMLTextAreaElement;
    await waitFor(() => expect(box.value).toBe("feat(a): use the new value"));
    expect(bridge.calls.filter((c) => c.cmd === "git_file_diff").map((c) => [c.args.file, c.args.staged])).toEqual([
      ["a.txt", true],
      ["gone.bin", true],
    ]);
    const sent = bridge.calls.find((c) => c.cmd === "local_complete")!.args;
    expect(sent).toEqual({
      endpoint: "http://127.0.0.1:9",
      model: "gpt-oss-20b",
      system: expect.stringMatching(/^You write git commit messages\. Reply with the message only/),
      prompt: "Write the commit message for this staged diff:\n\n--- a.txt\n@@ -1 +1 @@\n-old\n+new\n\n\n--- gone.bin (diff unavailable)",
      maxTokens: 2048,
      token: "sekret",
      modelOptions: { temperature: 0.3, reasoningEffort: "high" },
    });
  });

  it("shows a failed draft in the commit box until the next edit", async () => {
    await mount([change("a.txt", "M", " ")], {
      local_complete: () => {
        throw "The model reached its output limit before it answered.";
      },
    });
    act(() => harness!.app().actions.updateSettings({ localChores: true, machines: [machine] }));
    fireEvent.click(await screen.findByRole("button", { name: "Draft" }));
    expect((await screen.findByRole("alert")).textContent).toBe("The model reached its output limit before it answered.");
    fireEvent.change(screen.getByLabelText("Commit message"), { target: { value: "x" } });
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("check runner", () => {
  it("runs the project's check command and shows how it ended", async () => {
    const runs: Record<string, unknown>[] = [];
    harness = await renderApp(
      {
        git_changes: () => ({ isRepo: true, branch: "main", hasCommits: true, changes: [] }),
        project_run_check: (args) => {
          runs.push(args);
          return {
            ok: false,
            code: null,
            timedOut: true,
            durationMs: 900_000,
            output: "(output unavailable: the check was stopped at its time limit)",
          };
        },
      },
      <DockChanges project={{ ...project, checkCommand: " npm test " }} active={false} />,
    );
    fireEvent.click(await screen.findByRole("button", { name: "Run check" }));
    const output = await screen.findByLabelText("Check output");
    expect(output.textContent).toBe("(output unavailable: the check was stopped at its time limit)");
    expect(runs).toEqual([{ cwd: "/repo", command: "npm test", timeoutSecs: 900 }]);
    const chips = [...document.querySelectorAll(".dk-check-result .dk-chip")].map((c) => c.textContent?.trim());
    expect(chips).toEqual(["Failed", "15m 0s", "exit —", "Timed out"]);
  });

  it("offers nothing to run without a check command, and shows a failed call", async () => {
    harness = await renderApp(
      { git_changes: () => ({ isRepo: true, branch: "main", hasCommits: true, changes: [] }) },
      <DockChanges project={project} active={false} />,
    );
    expect(((await screen.findByRole("button", { name: "Run check" })) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText("Set a check command in the project settings.")).toBeTruthy();
    harness.unmount();
    harness = await renderApp(
      {
        git_changes: () => ({ isRepo: true, branch: "main", hasCommits: true, changes: [] }),
        project_run_check: () => {
          throw "That project folder no longer exists.";
        },
      },
      <DockChanges project={{ ...project, checkCommand: "make" }} active={false} />,
    );
    fireEvent.click(await screen.findByRole("button", { name: "Run check" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Couldn't run the check: That project folder no longer exists.");
  });
});
