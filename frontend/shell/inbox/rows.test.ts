import { describe, expect, it } from "vitest";
import type { NotificationEntry } from "../../ui/notification-feed";
import type { InboxEntry } from "../../workflows/threads";
import { inboxKey, rowDetail, rowIsBad, rowTitle, UNSEEN_FINISH, type InboxRow } from "./rows";

const entry: InboxEntry = { id: "i1", kind: "failed", threadId: "t1", projectId: "p1", title: "Fix login", detail: "Exit 1", at: "" };
const note = (tone: string): NotificationEntry => ({
  id: "n1",
  icon: "bell",
  tone,
  title: "Update ready",
  body: "Restart to apply.",
  createdAt: "",
  unread: true,
});
const rows: Record<string, InboxRow> = {
  failedThread: { kind: "thread", id: "t", group: "failed", entry },
  approval: { kind: "thread", id: "a", group: "approval", entry: { ...entry, kind: "approval", detail: "Plan ready" } },
  proofFailed: { kind: "thread", id: "p", group: "proof_failed", entry: { ...entry, kind: "proof_failed" } },
  loop: { kind: "loop", id: "l", group: "loop", projectId: "p1", loopId: "l1", name: "Nightly", note: "Done: 3 passes" },
  loopOfRemoved: { kind: "loop", id: "l2", group: "loop", projectId: "gone", loopId: "l2", name: "Nightly", note: "" },
  terminal: { kind: "terminal", id: "x", group: "terminal", projectId: "p1", terminalId: "x1", name: "" },
  notice: { kind: "notice", id: "n", group: "notice", note: note("info") },
  dangerNotice: { kind: "notice", id: "d", group: "notice", note: note("danger") },
};
const projectName = (id: string) => (id === "p1" ? "shop" : null);

describe("an inbox row's texts", () => {
  it.each([
    ["failedThread", "Fix login", "Exit 1", true],
    ["approval", "Fix login", "Plan ready", false],
    ["proofFailed", "Fix login", "Exit 1", true],
    ["loop", "Nightly — shop", "Done: 3 passes", false],
    ["loopOfRemoved", "Nightly — Removed project", "", false],
    ["terminal", "Terminal", UNSEEN_FINISH, false],
    ["notice", "Update ready", "Restart to apply.", false],
    ["dangerNotice", "Update ready", "Restart to apply.", true],
  ])("%s: %j, %j, bad %s", (name, title, detail, bad) => {
    const row = rows[name];
    expect(rowTitle(row, projectName)).toBe(title);
    expect(rowDetail(row)).toBe(detail);
    expect(rowIsBad(row)).toBe(bad);
  });
});

describe("the inbox's keys", () => {
  it.each([
    ["j", { kind: "step", step: 1 }],
    ["ArrowDown", { kind: "step", step: 1 }],
    ["k", { kind: "step", step: -1 }],
    ["ArrowUp", { kind: "step", step: -1 }],
    ["Enter", { kind: "open" }],
    ["e", { kind: "mark" }],
    ["E", null],
    ["x", null],
  ])("%s", (key, action) => {
    expect(inboxKey(key)).toEqual(action);
  });
});
