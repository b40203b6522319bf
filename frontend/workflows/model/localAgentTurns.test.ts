import { describe, expect, it } from "vitest";
import {
  finishLocalAgentTurn,
  foldLocalAgentLine,
  formatElapsed,
  historyOf,
  localAgentActivity,
  toolActivityLabel,
  type LocalAgentTurn,
} from "./localAgentTurns";

const turn = (): LocalAgentTurn => ({ id: "c1:code:x:1", prompt: "fix it", model: "m", entries: [], status: "running", startedAt: 0 });
const text = (t: string, delta = false) => ({ type: "assistant", delta, message: { content: [{ type: "text", text: t }] } });
const fold = (lines: unknown[], start = turn()) => lines.reduce<LocalAgentTurn>((t, l, i) => foldLocalAgentLine(t, l, 100 + i), start);

describe("folding a run's lines into its turn", () => {
  it("joins streamed pieces and separates whole texts by a blank line", () => {
    expect(fold([text("Hel", true), text("lo", true)]).entries).toEqual([{ kind: "assistant", id: "c1:code:x:1:0", text: "Hello" }]);
    expect(fold([text("One"), text(""), text("Two")]).entries.map((e) => (e.kind === "assistant" ? e.text : ""))).toEqual(["One\n\nTwo"]);
  });

  it("follows a tool call from its start to its result", () => {
    const started = fold([
      { type: "local_status", model: "qwen3.8-27b", status: "Loading model" },
      { type: "assistant", message: { content: [{ type: "tool_use", id: "call_1", name: "Read", input: { path: "src/a.ts\nmore" } }] } },
    ]);
    expect(started.model).toBe("qwen3.8-27b");
    expect(localAgentActivity(started)).toBe("Reading file");
    expect(started.entries[0]).toMatchObject({
      kind: "tool",
      callId: "call_1",
      summary: "src/a.ts",
      input: '{\n  "path": "src/a.ts\\nmore"\n}',
      status: "running",
    });
    const done = fold(
      [
        { type: "user", message: { content: [{ type: "tool_result", tool_use_id: "other", content: "x" }] } },
        {
          type: "user",
          message: {
            content: [
              {
                type: "tool_result",
                tool_use_id: "call_1",
                is_error: true,
                content: [{ type: "text", text: "no such file" }, { type: "image" }],
              },
            ],
          },
        },
      ],
      started,
    );
    expect(done.entries[0]).toMatchObject({ status: "error", output: "no such file\n[image]", endedAt: 101 });
    expect(localAgentActivity(done)).toBe("Loading model");
  });

  it("takes the result's text only when nothing was said, and its failure", () => {
    const quiet = fold([{ type: "result", result: "All done.", usage: { output_tokens: 42 } }]);
    expect(quiet.entries).toEqual([{ kind: "assistant", id: "c1:code:x:1:0", text: "All done." }]);
    expect(quiet.outputTokens).toBe(42);
    expect(fold([text("said"), { type: "result", result: "All done." }]).entries).toHaveLength(1);
    expect(fold([{ type: "result", is_error: true, result: "" }]).error).toBe("The agent could not finish this request.");
  });

  it("leaves a finished turn and odd lines alone", () => {
    const finished = { ...turn(), status: "done" as const };
    expect(foldLocalAgentLine(finished, text("late"), 1)).toBe(finished);
    const t = turn();
    expect(foldLocalAgentLine(t, null, 1)).toBe(t);
    expect(foldLocalAgentLine(t, { type: "assistant", message: { content: "not blocks" } }, 1)).toBe(t);
  });
});

describe("finishing a turn", () => {
  const running = fold([
    { type: "assistant", message: { content: [{ type: "tool_use", id: "c", name: "Shell", input: { command: "make" } }] } },
  ]);

  it.each([
    [true, false, null, "done", undefined],
    [false, true, null, "stopped", undefined],
    [false, false, "model went away", "error", "model went away"],
    [false, false, null, "error", "The agent stopped before it finished."],
  ])("ok %s, cancelled %s, error %s", (ok, cancelled, error, status, shown) => {
    const t = finishLocalAgentTurn(running, ok, cancelled, error, 500);
    expect(t.status).toBe(status);
    expect(t.error).toBe(shown);
    expect(t.entries[0]).toMatchObject({ status: "stopped", endedAt: 500 });
  });

  it("keeps a result's failure over a done event that says ok", () => {
    const failed = fold([{ type: "result", is_error: true, result: "budget exhausted" }]);
    expect(finishLocalAgentTurn(failed, true, false, null, 1)).toMatchObject({ status: "error", error: "budget exhausted" });
  });

  it("adds the prompt and everything said to the history", () => {
    expect(
      historyOf(
        fold([text("A"), { type: "assistant", message: { content: [{ type: "tool_use", id: "t", name: "Read", input: {} }] } }, text("B")]),
      ),
    ).toEqual([
      ["user", "fix it"],
      ["assistant", "A\n\nB"],
    ]);
  });
});

describe("labels", () => {
  it.each([
    ["Shell", true, "Running command"],
    ["Bash", false, "Ran command"],
    ["GitDiff", true, "Reading git diff"],
    ["TaskFailed", false, "Task Failed"],
  ])("toolActivityLabel(%s, %s)", (name, running, label) => {
    expect(toolActivityLabel(name, running)).toBe(label);
  });

  it.each([
    [-5, "0s"],
    [59_999, "59s"],
    [60_000, "1m 0s"],
    [185_000, "3m 5s"],
  ])("formatElapsed(%d)", (ms, text) => {
    expect(formatElapsed(ms)).toBe(text);
  });

  it("names what a running turn does", () => {
    expect(localAgentActivity(null)).toBe("Ready");
    expect(localAgentActivity(turn())).toBe("Thinking");
    expect(localAgentActivity(fold([text("hi")]))).toBe("Writing response");
  });
});
