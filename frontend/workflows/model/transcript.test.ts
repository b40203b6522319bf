import { spawnSync } from "node:child_process";
import { resolve } from "node:path";
import type { Thread } from "./thread";
import {
  MAX_ITEMS,
  appendItem,
  finishThreadRun,
  foldThreadEvent,
  foldThreadLines,
  lineCost,
  lineHasEdits,
  localHistory,
  markInterrupted,
  splitSummaryBlock,
  titleFromText,
  trimForDisplay,
} from "./transcript";
import { threadSummaryCard } from "./summaryCard";

const FAKE_CLAUDE = resolve(__dirname, "../../../tests/fixtures/fakebin/claude");
const NOW = "2026-03-01T10:00:00.000Z";

/** The stream-JSON lines the shared stand-in CLI writes for one of its scenarios. */
const recordings = new Map<string, unknown[]>();
function recorded(scenario: string): unknown[] {
  const known = recordings.get(scenario);
  if (known) return known;
  const run = spawnSync(FAKE_CLAUDE, ["-p", "--output-format", "stream-json", "--verbose"], {
    input: `fake-claude: ${scenario}`,
    encoding: "utf8",
  });
  const lines: unknown[] = [];
  for (const text of run.stdout.split("\n")) {
    const t = text.trim();
    if (!t.startsWith("{")) continue;
    try {
      lines.push(JSON.parse(t));
    } catch {
      // The runner drops what does not parse; so does this recording.
    }
  }
  recordings.set(scenario, lines);
  return lines;
}

function ids() {
  let n = 0;
  return (prefix: string) => `${prefix}_${++n}`;
}

function thread(fields: Partial<Thread> = {}): Thread {
  return {
    id: "th_1",
    projectId: "p1",
    title: "T",
    permission: "acceptEdits",
    status: "running",
    items: [],
    unread: false,
    usage: { inputTokens: 0, outputTokens: 0, costUsd: 0, turns: 0 },
    createdAt: NOW,
    updatedAt: NOW,
    ...fields,
  };
}

function foldAll(lines: unknown[], start: Thread = thread()): Thread {
  const newId = ids();
  return lines.reduce<Thread>((t, line) => foldThreadEvent(t, line, newId, NOW), start);
}

const assistant = (text: string, delta = false) => ({
  type: "assistant",
  ...(delta ? { delta: true } : {}),
  message: { content: [{ type: "text", text }] },
});
const toolUse = (id: string, name: string, input: Record<string, unknown>) => ({
  type: "assistant",
  message: { content: [{ type: "tool_use", id, name, input }] },
});
const toolResult = (id: string, content: unknown, isError = false) => ({
  type: "user",
  message: { content: [{ type: "tool_result", tool_use_id: id, content, is_error: isError }] },
});
const strip = (t: Thread) => t.items.map(({ id: _id, at: _at, ...rest }) => rest);

describe("folding recorded runs of the stand-in CLI", () => {
  it("a default run: text, an edit and its result, a summary, cost and session", () => {
    const t = foldAll(recorded("default"));
    expect(strip(t)).toEqual([
      { kind: "assistant", text: "Working on it." },
      { kind: "tool", toolUseId: "toolu_1", name: "Edit", summary: "src/a.ts", result: "ok", isError: false },
      {
        kind: "assistant",
        text: "Done.",
        raw: "Done.\n<halvex_summary>\nwhat: Fixed a\ntest: nothing\n</halvex_summary>",
      },
    ]);
    expect(t.sessionId).toBe("fake-sess-1");
    expect(t.filesTouched).toEqual(["src/a.ts"]);
    expect(t.summaryNote).toEqual({ what: "Fixed a", test: "nothing" });
    expect(t.usage).toEqual({ inputTokens: 1200, outputTokens: 340, costUsd: 0.0123, turns: 1 });
  });

  it.each([
    ["crash", [{ kind: "assistant", text: "Starting." }], 0],
    ["error-result", [], 1],
    ["echo", [{ kind: "assistant", text: "fake-claude: echo" }], 1],
  ])("%s", (scenario, items, turns) => {
    const t = foldAll(recorded(scenario));
    expect(strip(t)).toEqual(items);
    expect(t.usage.turns).toBe(turns);
  });

  it("a built-in agent run: status lines, streamed pieces and a read", () => {
    const lines = [
      { type: "local_status", status: "Loading model / preparing response", model: "qwen3.8-27b" },
      { type: "local_status", status: "Waiting for AI machine" },
      { type: "local_status", status: "Loading model / preparing response" },
      toolUse("local_1", "Read", { file_path: "notes.txt" }),
      toolResult("local_1", [{ type: "text", text: "remember" }, { type: "image" }, { type: "text", text: "" }]),
      assistant("The notes ", true),
      assistant("", true),
      assistant("say to remember.", true),
      {
        type: "result",
        is_error: false,
        result: "The notes say to remember.",
        total_cost_usd: 0,
        usage: { input_tokens: 12, output_tokens: 7 },
      },
    ];
    const t = foldAll(lines);
    expect(strip(t)).toEqual([
      { kind: "notice", tone: "info", text: "Using qwen3.8-27b" },
      { kind: "notice", tone: "info", text: "Waiting for the AI machine to finish its current turn." },
      { kind: "tool", toolUseId: "local_1", name: "Read", summary: "notes.txt", result: "remember\n[image]", isError: false },
      { kind: "assistant", text: "The notes say to remember." },
    ]);
    expect(t.usage).toEqual({ inputTokens: 12, outputTokens: 7, costUsd: 0, turns: 1 });
    expect(t.filesTouched).toBeUndefined();
  });
});

describe("foldThreadEvent rules", () => {
  it.each([
    ["streamed pieces join with nothing between", [assistant("Hel", true), assistant("lo", true)], "Hello"],
    ["whole texts join with a blank line", [assistant("A"), assistant("B")], "A\n\nB"],
    ["a blank whole text is skipped", [assistant("A"), assistant("  \n")], "A"],
    ["a white-space piece may extend a streamed text", [assistant("A", true), assistant(" ", true), assistant("B", true)], "A B"],
  ])("%s", (_name, lines, text) => {
    expect(strip(foldAll(lines))).toEqual([{ kind: "assistant", text }]);
  });

  it("does not open an assistant item with a white-space piece", () => {
    expect(foldAll([assistant("  ", true)]).items).toEqual([]);
  });

  it("hides a complete summary block and one cut off by the end of the stream", () => {
    const done = foldAll([assistant("Done.\n<halvex_summary>\nwhat: Fixed X\ntest: Click Y\n</halvex_summary>")]);
    expect(strip(done)[0]).toMatchObject({
      text: "Done.",
      raw: "Done.\n<halvex_summary>\nwhat: Fixed X\ntest: Click Y\n</halvex_summary>",
    });
    expect(done.summaryNote).toEqual({ what: "Fixed X", test: "Click Y" });
    const cut = foldAll([assistant("Almost.", true), assistant("\n<halvex_summary>what: a", true)]);
    expect(strip(cut)[0]).toMatchObject({ text: "Almost." });
    expect(splitSummaryBlock("plain <b>text</b> ")).toEqual({ text: "plain <b>text</b> ", note: null });
    expect(splitSummaryBlock("A <HALVEX_SUMMARY>\n  WHAT: upper\n</Halvex_Summary> B")).toEqual({
      text: "A  B",
      note: { what: "upper", test: "" },
    });
  });

  it("keeps a result's text only when nothing was streamed and it is not an error", () => {
    const result = (result: string, isError = false) => ({ type: "result", is_error: isError, result });
    expect(strip(foldAll([assistant("Streamed"), result("Final")]))).toEqual([{ kind: "assistant", text: "Streamed" }]);
    expect(strip(foldAll([toolUse("t1", "Bash", { command: "ls" }), result("Final")]))[1]).toEqual({ kind: "assistant", text: "Final" });
    expect(foldAll([result("Broken", true)]).items).toEqual([]);
  });

  it("counts a turn but no cost for a cost that is not a positive number", () => {
    for (const cost of [-1, "0.5", Infinity, null]) {
      const t = foldAll([{ type: "result", total_cost_usd: cost, usage: { input_tokens: -5, output_tokens: "3" } }]);
      expect(t.usage).toEqual({ inputTokens: 0, outputTokens: 0, costUsd: 0, turns: 1 });
    }
  });

  it("changes nothing for a result of an unknown tool, a non-object or an unknown line type", () => {
    const start = foldAll([toolUse("t1", "Bash", { command: "ls" })]);
    for (const line of [toolResult("nope", "x"), null, "text", [1], { type: "system" }, { type: "local_status", status: "Thinking" }])
      expect(foldThreadEvent(start, line, ids(), "later")).toBe(start);
  });

  it("takes a new session id from any line type", () => {
    const t = foldAll([{ type: "system", session_id: "s1" }]);
    expect(t.sessionId).toBe("s1");
    expect(t.updatedAt).toBe(NOW);
  });

  it("summarises tool uses by their first meaningful input", () => {
    const long = "x".repeat(150);
    const t = foldAll([
      toolUse("a", "Bash", { command: "npm test\n--watch" }),
      toolUse("b", "Grep", { pattern: "", query: "needle" }),
      toolUse("c", "WebFetch", { url: long }),
      toolUse("d", "TodoWrite", { todos: [] }),
      toolUse("e", "Mystery", {}),
      { type: "assistant", message: { content: [{ type: "tool_use", id: "f", input: { path: "x" } }] } },
    ]);
    expect(t.items.map((i) => (i.kind === "tool" ? [i.name, i.summary] : null))).toEqual([
      ["Bash", "npm test"],
      ["Grep", "needle"],
      ["WebFetch", `${"x".repeat(137)}…`],
      ["TodoWrite", "updated the task list"],
      ["Mystery", ""],
      ["tool", "x"],
    ]);
  });

  it("moves paths between the touched and deleted lists", () => {
    const t = foldAll([
      toolUse("1", "Write", { file_path: "a" }),
      toolUse("2", "Edit", { file_path: "b" }),
      toolUse("3", "Delete", { file_path: "a" }),
      toolUse("4", "NotebookEdit", { notebook_path: "n.ipynb" }),
      toolUse("5", "MultiEdit", { file_path: "b" }),
    ]);
    expect(t.filesTouched).toEqual(["n.ipynb", "b"]);
    expect(t.filesDeleted).toEqual(["a"]);
    const many = foldAll(Array.from({ length: 205 }, (_, i) => toolUse(`t${i}`, "Edit", { file_path: `f${i}` })));
    expect(many.filesTouched).toHaveLength(200);
    expect(many.filesTouched?.[0]).toBe("f5");
  });

  it("cuts tool results and long texts with a visible marker", () => {
    const t = foldAll([toolUse("t", "Read", { file_path: "big" }), toolResult("t", "y".repeat(4_010), true)]);
    expect(t.items[0]).toMatchObject({ result: `${"y".repeat(4_000)}\n… trimmed (10 more characters)`, isError: true });
    expect(trimForDisplay("abc", 3)).toBe("abc");
    const big = foldAll([assistant("z".repeat(20_001))]);
    expect(big.items[0]).toMatchObject({ text: `${"z".repeat(20_000)}\n… trimmed (1 more characters)` });
  });

  it("keeps the first item and the newest ones past 400 items", () => {
    let items = Array.from({ length: MAX_ITEMS }, (_, i) => ({ id: `i${i}`, at: NOW, kind: "user" as const, text: `${i}` }));
    items = appendItem(items, { id: "new", at: NOW, kind: "user", text: "new" }) as typeof items;
    expect(items).toHaveLength(MAX_ITEMS);
    expect(items.map((i) => i.id).slice(0, 3)).toEqual(["i0", "i2", "i3"]);
    expect(items[MAX_ITEMS - 1].id).toBe("new");
  });
});

describe("folding lines that arrived together", () => {
  const withSession = (line: Record<string, unknown>, session: string) => ({ ...line, session_id: session });
  const mixed = {
    type: "assistant",
    message: {
      content: [
        { type: "text", text: "Editing." },
        { type: "tool_use", id: "m1", name: "Edit", input: { file_path: "m.ts" } },
      ],
    },
  };
  const cases: [string, unknown[], Thread?][] = [
    ["recorded default run", recorded("default")],
    ["recorded noisy run", recorded("noisy")],
    [
      "text pieces, deltas and blank pieces",
      [
        assistant("  "),
        assistant(" ", true),
        assistant("One"),
        assistant(" two", true),
        assistant(""),
        assistant("   "),
        assistant("", true),
        assistant("Three"),
      ],
    ],
    [
      "a blank delta piece with no reply to extend",
      [assistant(" \n", true), assistant("Starts here", true), assistant(" and goes on", true)],
    ],
    [
      "text joining a reply already on screen",
      [assistant("more"), assistant(" still", true)],
      thread({ items: [{ id: "a", at: NOW, kind: "assistant", text: "Before" }] }),
    ],
    [
      "tool uses between texts",
      [
        assistant("Look"),
        toolUse("t1", "Read", { file_path: "a.ts" }),
        toolResult("t1", "data"),
        assistant("Then"),
        mixed,
        assistant("After"),
        assistant(" all", true),
      ],
    ],
    [
      "session ids along the way",
      [
        withSession(assistant("a"), "s1"),
        withSession(assistant("b"), "s2"),
        assistant("c"),
        withSession(toolUse("t2", "Bash", { command: "ls" }), "s3"),
        withSession(assistant("d"), "s4"),
      ],
    ],
    [
      "a summary block split over pieces",
      [
        assistant("Done.\n<halvex_summary>\nwhat: a"),
        assistant(" change\ntest: npm test\n</halvex_summary>", true),
        { type: "result", result: "Done.", total_cost_usd: 0.5, usage: { input_tokens: 3, output_tokens: 4 } },
      ],
    ],
    [
      "not objects and other types",
      [null, 7, "text", { type: "system", session_id: "s9" }, assistant("x"), { type: "local_status", model: "m" }, assistant("y")],
    ],
  ];
  it.each(cases)("%s folds as line by line", (_name, lines, start) => {
    const together = foldThreadLines(start ?? thread(), lines, ids(), NOW);
    expect(together).toEqual(foldAll(lines, start ?? thread()));
  });

  it("keeps every line of a long stream, in order, in one reply", () => {
    const lines = Array.from({ length: 1_500 }, (_, i) => assistant(`line ${i + 1}`));
    const t = foldThreadLines(thread(), lines, ids(), NOW);
    expect(t.items).toHaveLength(1);
    const text = (t.items[0] as { text: string }).text;
    expect(text.split("\n\n")).toEqual(lines.map((_, i) => `line ${i + 1}`));
  });
});

describe("line helpers", () => {
  it.each([
    [toolUse("1", "Edit", {}), true],
    [toolUse("1", "Delete", {}), true],
    [toolUse("1", "Bash", {}), false],
    [assistant("Edit"), false],
    [{ type: "user", message: { content: [{ type: "tool_use", name: "Write" }] } }, false],
  ])("lineHasEdits %#", (line, edits) => expect(lineHasEdits(line)).toBe(edits));

  it("lineCost reads only positive numbers of result lines", () => {
    expect(lineCost({ type: "result", total_cost_usd: 0.25 })).toBe(0.25);
    expect(lineCost({ type: "result", total_cost_usd: -1 })).toBe(0);
    expect(lineCost({ type: "assistant", total_cost_usd: 2 })).toBe(0);
  });

  it.each([
    ["\n  Fix   the\tbug  \nmore", "Fix the bug"],
    [" \n ", "New thread"],
    ["a".repeat(70), `${"a".repeat(61)}…`],
  ])("titleFromText %j", (text, title) => expect(titleFromText(text)).toBe(title));

  it("localHistory keeps the newest 20 non-blank exchanges, each cut", () => {
    const items = Array.from({ length: 30 }, (_, i) => ({ id: `${i}`, at: NOW, kind: i % 2 ? "assistant" : "user", text: `m${i}` }));
    items.push({ id: "blank", at: NOW, kind: "user", text: "  " }, { id: "long", at: NOW, kind: "assistant", text: "q".repeat(4_001) });
    const history = localHistory(thread({ items: items as Thread["items"] }));
    expect(history).toHaveLength(20);
    expect(history[0]).toEqual(["assistant", "m11"]);
    expect(history[19]).toEqual(["assistant", `${"q".repeat(4_000)}\n… trimmed (1 more characters)`]);
  });
});

describe("ending a run", () => {
  const running = (fields: Partial<Thread> = {}) => thread({ runId: "r1", runPermission: "acceptEdits", lastError: "old", ...fields });

  it.each([
    ["ok", { ok: true }, {}, "idle", false],
    ["ok in plan mode", { ok: true }, { runPermission: "plan" as const }, "awaiting_approval", false],
    ["ok for an architect turn in plan mode", { ok: true, role: true }, { runPermission: "plan" as const }, "idle", false],
    ["failed", { ok: false, error: "boom" }, {}, "failed", true],
  ])("%s", (_name, outcome, fields, status, failed) => {
    const t = finishThreadRun(running(fields), outcome, false, ids(), "later", { roleTurn: "role" in outcome });
    expect(t.status).toBe(status);
    expect(t.runId).toBeUndefined();
    expect(t.runPermission).toBeUndefined();
    expect(t.unread).toBe(true);
    expect(t.lastError).toBe(failed ? "boom" : undefined);
    expect(t.updatedAt).toBe("later");
    if (failed) expect(strip(t).at(-1)).toEqual({ kind: "notice", tone: "error", text: "boom" });
  });

  it("a cancel notes it, goes idle and keeps the unread mark", () => {
    const t = finishThreadRun(running({ unread: false }), { ok: false, cancelled: true }, false, ids(), "later");
    expect(t.status).toBe("idle");
    expect(t.unread).toBe(false);
    expect(strip(t)).toEqual([{ kind: "notice", tone: "info", text: "Stopped." }]);
  });

  it("a failure without a text says the agent stopped; a visible thread stays read", () => {
    const t = finishThreadRun(running(), { ok: false, error: null }, true, ids(), "later");
    expect(t.lastError).toBe("The agent stopped without finishing.");
    expect(t.unread).toBe(false);
  });

  it("marks threads whose runs are gone as interrupted", () => {
    const t = markInterrupted(running(), [], ids(), "later");
    expect(t.status).toBe("failed");
    expect(t.lastError).toBe("Interrupted — Halvex closed while this was running. Send a message to pick it back up.");
    expect(t.unread).toBe(true);
    const alive = running();
    expect(markInterrupted(alive, ["r1"], ids(), "later")).toBe(alive);
    const idle = thread({ status: "idle" });
    expect(markInterrupted(idle, [], ids(), "later")).toBe(idle);
    expect(markInterrupted(thread({ status: "running" }), ["r1"], ids(), "later").status).toBe("failed");
  });
});

describe("the summary card", () => {
  it("is absent while running, for a Factory thread and with nothing done", () => {
    expect(threadSummaryCard(foldAll(recorded("default")))).toBeNull();
    expect(threadSummaryCard(foldAll(recorded("default"), thread({ status: "idle", loopId: "lp_1" })))).toBeNull();
    expect(threadSummaryCard(thread({ status: "idle" }))).toBeNull();
  });

  it("reads a finished run of the stand-in CLI", () => {
    const t = foldAll(recorded("default"), thread({ status: "idle" }));
    expect(threadSummaryCard(t)).toMatchObject({
      outcome: "passed",
      what: "Fixed a",
      changed: ["src/a.ts"],
      manual: "No automated check ran — review the diff and test the change yourself.",
    });
  });

  const proof = (ok: boolean) => ({
    id: "p",
    at: NOW,
    kind: "proof" as const,
    ok,
    command: "npm test",
    output: "",
    durationMs: 1,
    timedOut: false,
  });
  const base = (fields: Partial<Thread>) =>
    thread({ status: "idle", usage: { inputTokens: 0, outputTokens: 0, costUsd: 0, turns: 1 }, ...fields });

  it.each([
    ["plan", base({ status: "awaiting_approval" }), "plan", "Nothing yet — read the plan and approve it to have it carried out."],
    [
      "failing check",
      base({ status: "failed", items: [proof(false)] }),
      "failed",
      "`npm test` is still failing — read its output above before trusting this.",
    ],
    [
      "stopped",
      base({ items: [{ id: "n", at: NOW, kind: "notice", tone: "info", text: "Stopped." }] }),
      "stopped",
      "This run didn't finish — review what it left behind before building on it.",
    ],
    ["nothing changed", base({}), "passed", "Nothing to test — no files were changed."],
    [
      "check passed",
      base({ filesTouched: ["a"], items: [proof(true)] }),
      "passed",
      "The check passed. Review the diff and exercise the change in the app yourself.",
    ],
    ["the agent's test line", base({ summaryNote: { what: "", test: "Open the app" } }), "passed", "Open the app"],
    [
      "inconclusive review",
      base({ orchestration: { reviewInconclusive: true } }),
      "passed",
      "The reviewer never reached a verdict — read the diff yourself before trusting this.",
    ],
    [
      "review wants changes",
      base({ orchestration: { reviews: [{ verdict: "changes", summary: "Tests missing." }] } }),
      "passed",
      "Review still wants changes: Tests missing. Read its notes before building on this.",
    ],
  ])("%s", (_name, t, outcome, manual) => {
    expect(threadSummaryCard(t)).toMatchObject({ outcome, manual });
  });

  it("says what happened from the last reply, else from the files", () => {
    const reply = { id: "a", at: NOW, kind: "assistant" as const, text: "\n## **Fixed** the parser\nmore" };
    expect(threadSummaryCard(base({ items: [reply] }))?.what).toBe("Fixed the parser");
    expect(threadSummaryCard(base({ filesTouched: ["a"], filesDeleted: ["b"] }))?.what).toBe("Changed 2 files.");
    expect(threadSummaryCard(base({ filesDeleted: ["b"] }))?.what).toBe("Changed 1 file.");
    expect(threadSummaryCard(base({}))?.what).toBe("No files were changed.");
    const bash = foldAll(
      [toolUse("b1", "Bash", { command: "make" }), toolUse("b2", "Shell", { command: "ls" }), toolResult("b2", "x", true)],
      base({}),
    );
    expect(threadSummaryCard(bash)?.commands).toEqual([
      { command: "make", ok: null },
      { command: "ls", ok: false },
    ]);
  });
});
