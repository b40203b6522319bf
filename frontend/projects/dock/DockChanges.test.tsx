import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { installFakeBridge, type FakeBridge } from "../../platform/fake-bridge";
import type { Project } from "../../shell/state/types";
import { ToastProvider } from "../../shell/ui/toasts";
import type { GitChange } from "../commands";
import { DockChanges } from "./DockChanges";

const project = { id: "p1", name: "demo", path: "/repo" } as Project;
const change = (path: string, index: string, worktree: string, from: string | null = null): GitChange => ({ path, index, worktree, from });

let bridge: FakeBridge;
afterEach(() => bridge?.uninstall());

function mount(changes: GitChange[], extra: Parameters<typeof installFakeBridge>[0] = {}) {
  let current = changes;
  bridge = installFakeBridge({
    git_changes: () => ({ isRepo: true, branch: "main", hasCommits: true, changes: current }),
    git_file_diff: ({ staged }) => (staged ? "@@ -1 +1 @@\n-old\n+staged\n" : "@@ -1 +1 @@\n-staged\n+worktree\n"),
    git_stage: () => null,
    git_unstage: () => null,
    ...extra,
  });
  render(
    <ToastProvider>
      <DockChanges project={project} active={false} />
    </ToastProvider>,
  );
  return { setChanges: (next: GitChange[]) => (current = next) };
}

const group = (name: string) => screen.getByRole("region", { name });

describe("DockChanges", () => {
  it("shows a file edited after staging in both groups, each with its own diff", async () => {
    mount([change("src/app.ts", "M", "M"), change("notes.txt", "?", "?")]);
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

  it("moves the selection to Staged after staging the selected file", async () => {
    const repo = mount([change("a.txt", " ", "M")]);
    fireEvent.click(await screen.findByTitle("Modified — a.txt"));
    await screen.findByText("working tree");
    repo.setChanges([change("a.txt", "M", " ")]);
    fireEvent.click(screen.getByRole("button", { name: "Stage a.txt" }));
    await screen.findByText("staged");
    expect(bridge.calls.find((c) => c.cmd === "git_stage")?.args).toEqual({ path: "/repo", files: ["a.txt"] });
  });

  it("unstages a rename with its source path", async () => {
    mount([change("new.ts", "R", " ", "old.ts"), change("b.ts", "A", " ")]);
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
    mount([change("a.txt", "M", " ")], { git_commit: () => answers.shift()!() });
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
    mount([], {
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
