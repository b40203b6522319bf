import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { renderApp, settle, type AppHarness } from "../../test/render-app";
import { LOOPS_KEY } from "../../workflows/loops";
import { THREADS_KEY } from "../../workflows/threads";
import { NOTIFICATIONS_KEY } from "../../ui/notification-feed";
import { InboxView } from "./InboxView";
import { cursorAfterMark, stepCursor } from "./rows";

let harness: AppHarness | undefined;
let opened: unknown[] = [];
afterEach(() => {
  harness?.unmount();
  harness = undefined;
  opened = [];
  localStorage.clear();
});

const at = (minutesAgo: number) => new Date(Date.now() - minutesAgo * 60_000).toISOString();
const thread = (id: string, projectId: string, fields: Record<string, unknown>) => ({
  id,
  projectId,
  title: `Thread ${id}`,
  items: [],
  usage: {},
  status: "idle",
  unread: false,
  updatedAt: at(1),
  ...fields,
});

/** Seeds the stores the Inbox reads from, then renders it over the real providers. */
async function renderInbox({ threads = [] as unknown[], loops = [] as unknown[], notes = [] as unknown[] } = {}) {
  localStorage.setItem(THREADS_KEY, JSON.stringify({ threads }));
  localStorage.setItem(LOOPS_KEY, JSON.stringify({ loops }));
  localStorage.setItem(NOTIFICATIONS_KEY, JSON.stringify(notes));
  harness = await renderApp({}, <InboxView onOpenThread={(t) => opened.push(t)} />);
}

function addProject(name: string) {
  let id = "";
  act(() => void (id = harness!.app().actions.addProject(name, `/tmp/${name}`).id));
  return id;
}

const sectionTitles = () => screen.queryAllByRole("region").map((r) => r.getAttribute("aria-label"));
const view = () => document.querySelector(".inbox-view") as HTMLElement;
const cursorRow = () => document.querySelector(".inbox-row.cursor")?.getAttribute("data-row-id") ?? null;
const key = (k: string, target: Element = view()) => fireEvent.keyDown(target, { key: k });

describe("inbox", () => {
  it("shows the empty state without a key hint, and j/k do nothing", async () => {
    await renderInbox();
    expect(screen.getByText("You're all caught up.")).toBeTruthy();
    expect(screen.queryByText(/mark read/)).toBeNull();
    key("j");
    expect(cursorRow()).toBeNull();
  });

  it("groups every kind of entry in display order with its detail and counts", async () => {
    await renderInbox({
      threads: [
        thread("t1", "p1", { status: "awaiting_approval" }),
        thread("t2", "p1", { status: "failed", unread: true, lastError: "Exit 2" }),
        thread("t3", "p1", { status: "idle", unread: true }),
      ],
      loops: [{ id: "g1", projectId: "p1", name: "Ship it", goal: "", status: "done", unread: true }],
      notes: [
        { id: "n-old", icon: "bell", tone: "info", title: "Old", body: "read one", createdAt: at(5), unread: false },
        { id: "n-new", icon: "bell", tone: "danger", title: "Broke", body: "bad news", createdAt: at(10), unread: true },
      ],
    });
    expect(sectionTitles()).toEqual(["Needs approval", "Failed", "Finished", "Loops", "Notices"]);
    expect(screen.getByText("Finished while you were looking elsewhere.")).toBeTruthy();
    expect(screen.getByText("Exit 2").className).toContain("bad");
    // The unread notice comes before the newer read one; the read one does not count.
    const notices = within(screen.getByRole("region", { name: "Notices" }));
    expect(notices.getAllByRole("button", { name: /Broke|Old/ })[0].textContent).toContain("Broke");
    expect(screen.getByText("5 new")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Clear notices" })).toBeTruthy();
    // Approval rows are not markable; failed, finished, loop and unread notice rows are.
    expect(screen.queryByRole("button", { name: "Mark “Thread t1” read" })).toBeNull();
    expect(screen.getByRole("button", { name: "Mark “Thread t2” read" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Mark all read" })).toBeNull();
  });

  it("lists a terminal that finished out of sight until it is opened from its row", async () => {
    await renderInbox();
    const project = addProject("web");
    let terminalId = "";
    act(() => void (terminalId = harness!.app().actions.addTerminal(project).id));
    // It finishes while another view is shown, so nobody saw it.
    act(() => harness!.app().actions.setView("inbox"));
    act(() => harness!.app().actions.setTerminalStatus(terminalId, "exited", 0));
    await settle();
    expect(sectionTitles()).toEqual(["Terminals"]);
    fireEvent.click(within(screen.getByRole("region", { name: "Terminals" })).getAllByRole("button")[0]);
    expect(harness!.app().state.view).toBe("workspace");
    expect(harness!.app().state.settings.appMode).toBe("code");
    expect(sectionTitles()).toEqual([]);
  });

  it("moves the cursor with j and k without wrapping, opens with Enter, and ignores keys typed in a field", async () => {
    await renderInbox({
      threads: [
        thread("a", "p1", { status: "idle", unread: true, updatedAt: at(1) }),
        thread("b", "p1", { status: "idle", unread: true, updatedAt: at(2) }),
      ],
    });
    key("k");
    expect(cursorRow()).toBe("b:finished");
    key("j");
    expect(cursorRow()).toBe("b:finished");
    key("k");
    key("k");
    expect(cursorRow()).toBe("a:finished");
    key("Enter");
    expect(opened).toEqual([{ projectId: "p1", agentId: null, threadId: "a" }]);
    const field = document.createElement("input");
    view().appendChild(field);
    key("j", field);
    expect(cursorRow()).toBe("a:finished");
  });

  it("e marks the cursor's row read and moves on; on the last row it moves up; on an approval it does nothing", async () => {
    await renderInbox({
      threads: [
        thread("x", "p1", { status: "awaiting_approval", updatedAt: at(1) }),
        thread("y", "p1", { status: "idle", unread: true, updatedAt: at(2) }),
        thread("z", "p1", { status: "idle", unread: true, updatedAt: at(3) }),
      ],
    });
    key("j");
    expect(cursorRow()).toBe("x:approval");
    key("e");
    expect(cursorRow()).toBe("x:approval");
    key("k"); // stays on the first row
    key("j");
    key("j");
    expect(cursorRow()).toBe("z:finished");
    expect(screen.getByRole("button", { name: "Mark all read" })).toBeTruthy();
    key("e");
    expect(cursorRow()).toBe("y:finished");
    expect(screen.queryByText("Thread z")).toBeNull();
  });

  it("a failing approval shows its error as a toast and frees the Approve button", async () => {
    // The thread's project is not among the open projects, so the engine refuses the turn.
    await renderInbox({ threads: [thread("q", "p1", { status: "awaiting_approval" })] });
    fireEvent.click(screen.getByRole("button", { name: "Approve" }));
    await settle(10);
    expect(screen.getByText("That project was removed.")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Approve" }) as HTMLButtonElement).disabled).toBe(false);
  });
});

describe("cursor steps", () => {
  it.each([
    [[], null, 1, null],
    [["a", "b", "c"], null, 1, "a"],
    [["a", "b", "c"], null, -1, "c"],
    [["a", "b", "c"], "c", 1, "c"],
    [["a", "b", "c"], "a", -1, "a"],
    [["a", "b", "c"], "gone", 1, "a"],
  ] as const)("from %j at %s by %i lands on %s", (ids, cursor, step, expected) => {
    expect(stepCursor(ids, cursor, step)).toBe(expected);
  });

  it.each([
    [["a", "b"], "a", "b"],
    [["a", "b"], "b", "a"],
    [["a"], "a", null],
  ] as const)("after marking in %j at %s the cursor goes to %s", (ids, cursor, expected) => {
    expect(cursorAfterMark(ids, cursor)).toBe(expected);
  });
});
