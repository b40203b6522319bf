import { describe, expect, it } from "vitest";
import type { FactoryLoop } from "../../workflows/loops";
import type { Thread, WorkflowAgent } from "../../workflows/threads";
import { leaf } from "../../terminals/model/layout";
import { appState, pane } from "../../state/test/fixtures";
import { matchingWorkflows, projectMatches, projectSignals, sameProjectPanes, tabSignals, type SignalSources } from "./signals";

const thread = (id: string, fields: Partial<Thread>): Thread => ({
  id,
  projectId: "w",
  title: id,
  permission: "plan",
  status: "idle",
  unread: false,
  usage: { inputTokens: 0, outputTokens: 0, costUsd: 0, turns: 0 },
  createdAt: "2026-01-01T00:00:00.000Z",
  updatedAt: "2026-01-01T00:00:00.000Z",
  items: [],
  ...fields,
});
const agent = (id: string, name: string, brief = "", projectId = "w"): WorkflowAgent => ({
  id,
  projectId,
  name,
  brief,
  hue: 200,
  permission: "plan",
  orchestration: "",
});
const loop = (id: string, status: string, unread = false, projectId = "w"): FactoryLoop => ({
  id,
  projectId,
  name: id,
  goal: "",
  status,
  unread,
});

function sources(fields: Partial<SignalSources> = {}): SignalSources {
  return { app: appState(), threads: [], agents: [], loops: [], query: "", ...fields };
}

describe("project signals in Code mode", () => {
  it("reads busy panes, unread completions and the pane count", () => {
    const app = appState({
      terminals: [pane("a", "w", { busy: true }), pane("b", "w"), pane("c", "v", { busy: true })],
      unreadTerminalCompletions: { b: true, c: true },
    });
    expect(projectSignals("code", "w", sources({ app }))).toEqual({ busy: true, unread: true, attention: 0, count: 2 });
    expect(projectSignals("code", "x", sources({ app }))).toEqual({ busy: false, unread: false, attention: 0, count: 0 });
  });

  it("counts the saved board's panes while the project has none", () => {
    const saved = { layout: leaf(), terminals: [1, 2, 3].map((n) => ({ name: `T${n}`, slotId: `s${n}` })) };
    const app = appState({ projectBoards: { w: saved } });
    expect(projectSignals("code", "w", sources({ app })).count).toBe(3);
    const withPane = appState({ projectBoards: { w: saved }, terminals: [pane("a", "w")] });
    expect(projectSignals("code", "w", sources({ app: withPane })).count).toBe(1);
  });
});

describe("project signals in Workflows mode", () => {
  const threads = [
    thread("t1", { status: "awaiting_approval" }),
    thread("t2", { status: "failed", unread: true }),
    thread("t3", { status: "failed", unread: false }),
    thread("t4", { status: "running", loopId: "l1" }),
    thread("t5", { status: "idle", unread: true }),
  ];
  const agents = [
    agent("a1", "Release notes", "writes the changelog"),
    agent("a2", "Triage", "sorts new issues"),
    agent("a3", "Other", "", "v"),
  ];

  it.each([
    ["", 2],
    ["changelog", 1],
    ["TRIAGE".toLowerCase(), 1],
    ["nothing", 0],
  ])("query %j counts %i matching workflows", (query, count) => {
    expect(projectSignals("agents", "w", sources({ threads, agents, query })).count).toBe(count);
  });

  it("counts approvals and unread failures outside loops as attention", () => {
    expect(projectSignals("agents", "w", sources({ threads, agents }))).toMatchObject({ busy: false, unread: true, attention: 2 });
  });

  it("a running thread of a loop does not make the project busy; a plain one does", () => {
    expect(projectSignals("agents", "w", sources({ threads })).busy).toBe(false);
    expect(projectSignals("agents", "w", sources({ threads: [...threads, thread("t6", { status: "running" })] })).busy).toBe(true);
  });

  it("keeps a project whose name or any workflow's text matches", () => {
    expect(projectMatches("Web app", agents, "w", "web")).toBe(true);
    expect(projectMatches("Web app", agents, "w", "sorts new")).toBe(true);
    expect(projectMatches("Web app", agents, "w", "zebra")).toBe(false);
    expect(matchingWorkflows(agents, "w", "sorts").map((a) => a.id)).toEqual(["a2"]);
  });
});

describe("project signals in Factory mode", () => {
  it("reads running, unread and failed or exhausted loops", () => {
    const loops = [
      loop("l1", "running"),
      loop("l2", "failed", true),
      loop("l3", "exhausted"),
      loop("l4", "done"),
      loop("l5", "failed", false, "v"),
    ];
    expect(projectSignals("factory", "w", sources({ loops }))).toEqual({ busy: true, unread: true, attention: 2, count: 4 });
  });
});

describe("tab signals", () => {
  it("a project is busy with a busy pane or a running loop, and has news with an unread pane", () => {
    const app = appState({ terminals: [pane("a", "w"), pane("b", "v", { busy: true })], unreadTerminalCompletions: { a: true } });
    expect(tabSignals("w", app, [])).toEqual({ busy: false, news: true });
    expect(tabSignals("w", app, [loop("l1", "running")])).toEqual({ busy: true, news: true });
    expect(tabSignals("v", app, [])).toEqual({ busy: true, news: false });
  });
});

describe("same project panes", () => {
  const base = [pane("a", "w"), pane("b", "w", { busy: true }), pane("c", "v")];
  it.each([
    ["a second pane of a busy project turns busy", [pane("a", "w", { busy: true }), base[1], base[2]], true],
    ["a pane's name changes", [pane("a", "w", { name: "Build" }), base[1], base[2]], true],
    ["the first pane of a project turns busy", [base[0], base[1], pane("c", "v", { busy: true })], false],
    ["the last busy pane of a project turns idle", [base[0], pane("b", "w"), base[2]], false],
    ["a pane is added", [...base, pane("d", "v")], false],
    ["two panes swap places", [base[1], base[0], base[2]], false],
  ])("%s", (_what, next, same) => {
    expect(sameProjectPanes(base, next)).toBe(same);
  });
});
