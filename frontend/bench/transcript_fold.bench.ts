// Folding a long run into a transcript: 20,000 stream-JSON events of a mixed run (streamed text
// pieces, tool uses and their results, a result line every 500 events) into one thread.
import { bench, describe } from "vitest";
import type { Thread } from "../workflows/model/thread";
import { foldThreadEvent } from "../workflows/model/transcript";

function events(n: number): unknown[] {
  const out: unknown[] = [];
  for (let i = 0; out.length < n; i++) {
    if (i % 500 === 499) {
      out.push({ type: "result", is_error: false, result: "Done.", total_cost_usd: 0.001, usage: { input_tokens: 10, output_tokens: 5 } });
    } else if (i % 10 === 9) {
      out.push({
        type: "assistant",
        message: { content: [{ type: "tool_use", id: `t${i}`, name: "Edit", input: { file_path: `src/f${i % 300}.ts` } }] },
      });
      out.push({ type: "user", message: { content: [{ type: "tool_result", tool_use_id: `t${i}`, content: "ok", is_error: false }] } });
    } else {
      out.push({
        type: "assistant",
        delta: true,
        message: { content: [{ type: "text", text: `piece ${i} of a streamed reply. ` }] },
        session_id: "s1",
      });
    }
  }
  return out.slice(0, n);
}

const lines = events(20_000);
const start: Thread = {
  id: "th_bench",
  projectId: "p",
  title: "bench",
  permission: "acceptEdits",
  status: "running",
  items: [],
  unread: false,
  usage: { inputTokens: 0, outputTokens: 0, costUsd: 0, turns: 0 },
  createdAt: "",
  updatedAt: "",
};
let n = 0;
const newId = (prefix: string) => `${prefix}_${++n}`;

describe("transcript fold", () => {
  bench(
    "20,000 events into one thread",
    () => {
      let t = start;
      for (const line of lines) t = foldThreadEvent(t, line, newId, "2026-01-01T00:00:00.000Z");
    },
    { iterations: 10 },
  );
});
