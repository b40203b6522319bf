// The built-in agent pane's turns: one turn per message, folded from its run's stream-JSON lines
// and closed by the run's done event. Pure functions; times come in as arguments.

export type TurnStatus = "running" | "done" | "error" | "stopped";

export interface AssistantEntry {
  kind: "assistant";
  id: string;
  text: string;
}

export interface ToolEntry {
  kind: "tool";
  id: string;
  callId: string;
  name: string;
  summary: string;
  input: string;
  output?: string;
  status: "running" | "done" | "error" | "stopped";
  startedAt: number;
  endedAt?: number;
}

export type LocalAgentEntry = AssistantEntry | ToolEntry;

export interface LocalAgentTurn {
  id: string;
  prompt: string;
  model: string;
  entries: LocalAgentEntry[];
  status: TurnStatus;
  startedAt: number;
  endedAt?: number;
  error?: string;
  activity?: string;
  outputTokens?: number;
}

const SUMMARY_KEYS = ["file_path", "path", "notebook_path", "command", "pattern", "query", "url", "description", "prompt"];

/** One line that says what a tool call works on: its path, command or query. */
export function toolSummary(name: string, input: unknown): string {
  const fields = input && typeof input === "object" ? (input as Record<string, unknown>) : {};
  for (const key of SUMMARY_KEYS) {
    const value = fields[key];
    if (typeof value !== "string" || value === "") continue;
    const line = value.split("\n")[0];
    return line.length > 140 ? `${line.slice(0, 137)}…` : line;
  }
  return name === "TodoWrite" ? "updated the task list" : "";
}

/** A tool result's content as text: a string as it is, blocks as their texts and "[image]". */
export function toolResultText(content: unknown): string {
  if (typeof content === "string") return content;
  if (!Array.isArray(content)) return "";
  const parts: string[] = [];
  for (const block of content) {
    if (!block || typeof block !== "object") continue;
    const b = block as Record<string, unknown>;
    if (b.type === "text" && typeof b.text === "string" && b.text !== "") parts.push(b.text);
    else if (b.type === "image") parts.push("[image]");
  }
  return parts.join("\n");
}

const record = (v: unknown): Record<string, unknown> =>
  v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {};

const isRunningCall = (e: LocalAgentEntry, callId: unknown) => e.kind === "tool" && e.status === "running" && e.callId === callId;

/** The turn with one stream-JSON line of its run folded in. */
export function foldLocalAgentLine(turn: LocalAgentTurn, line: unknown, now: number): LocalAgentTurn {
  if (turn.status !== "running") return turn;
  const l = record(line);
  if (l.type === "local_status") {
    const next = { ...turn };
    if (typeof l.model === "string" && l.model !== "") next.model = l.model;
    if (typeof l.status === "string" && l.status !== "") next.activity = l.status;
    return next;
  }
  if (l.type === "result") return foldResult(turn, l);
  const content = record(l.message).content;
  if (!Array.isArray(content)) return turn;
  let entries = turn.entries;
  const nextId = () => `${turn.id}:${entries.length}`;
  for (const raw of content) {
    const block = record(raw);
    if (l.type === "assistant" && block.type === "text") {
      const text = typeof block.text === "string" ? block.text : "";
      if (text === "") continue;
      const last = entries[entries.length - 1];
      if (last?.kind === "assistant") {
        const joined = last.text + (l.delta === true ? "" : "\n\n") + text;
        entries = [...entries.slice(0, -1), { ...last, text: joined }];
      } else {
        entries = [...entries, { kind: "assistant", id: nextId(), text }];
      }
    } else if (l.type === "assistant" && block.type === "tool_use") {
      const name = typeof block.name === "string" && block.name !== "" ? block.name : "Tool";
      entries = [
        ...entries,
        {
          kind: "tool",
          id: nextId(),
          callId: typeof block.id === "string" ? block.id : "",
          name,
          summary: toolSummary(name, block.input),
          input: JSON.stringify(block.input ?? {}, null, 2),
          status: "running",
          startedAt: now,
        },
      ];
    } else if (l.type === "user" && block.type === "tool_result") {
      let index = entries.length - 1;
      while (index >= 0 && !isRunningCall(entries[index], block.tool_use_id)) index--;
      if (index < 0) continue;
      const tool = entries[index] as ToolEntry;
      const done: ToolEntry = {
        ...tool,
        output: toolResultText(block.content),
        status: block.is_error === true ? "error" : "done",
        endedAt: now,
      };
      entries = entries.map((e, i) => (i === index ? done : e));
    }
  }
  return entries === turn.entries ? turn : { ...turn, entries };
}

function foldResult(turn: LocalAgentTurn, l: Record<string, unknown>): LocalAgentTurn {
  const next = { ...turn };
  const failed = l.is_error === true;
  const text = typeof l.result === "string" ? l.result : "";
  if (!failed && text !== "" && !turn.entries.some((e) => e.kind === "assistant")) {
    next.entries = [...turn.entries, { kind: "assistant", id: `${turn.id}:${turn.entries.length}`, text }];
  }
  const tokens = record(l.usage).output_tokens;
  if (typeof tokens === "number" && Number.isFinite(tokens) && tokens >= 0) next.outputTokens = tokens;
  if (failed) next.error = text || "The agent could not finish this request.";
  return next;
}

/** The turn closed by its run's done event. */
export function finishLocalAgentTurn(
  turn: LocalAgentTurn,
  ok: boolean | null | undefined,
  cancelled: boolean | null | undefined,
  error: string | null | undefined,
  now: number,
): LocalAgentTurn {
  const entries = turn.entries.map((e) =>
    e.kind === "tool" && e.status === "running" ? { ...e, status: "stopped" as const, endedAt: now } : e,
  );
  if (cancelled) return { ...turn, entries, status: "stopped", endedAt: now };
  if (ok && !turn.error) return { ...turn, entries, status: "done", endedAt: now };
  return { ...turn, entries, status: "error", error: error || turn.error || "The agent stopped before it finished.", endedAt: now };
}

const TOOL_LABELS: Record<string, [string, string]> = {
  Shell: ["Ran command", "Running command"],
  Bash: ["Ran command", "Running command"],
  Read: ["Read file", "Reading file"],
  Write: ["Wrote file", "Writing file"],
  Edit: ["Edited file", "Editing file"],
  Delete: ["Deleted file", "Deleting file"],
  List: ["Listed files", "Listing files"],
  ListDir: ["Listed files", "Listing files"],
  Glob: ["Found files", "Finding files"],
  Search: ["Searched project", "Searching project"],
  Grep: ["Searched project", "Searching project"],
  GitStatus: ["Checked git status", "Checking git status"],
  GitDiff: ["Read git diff", "Reading git diff"],
};

export function toolActivityLabel(name: string, running: boolean): string {
  if (Object.hasOwn(TOOL_LABELS, name)) return TOOL_LABELS[name][running ? 1 : 0];
  return name.replace(/([a-z])([A-Z])/g, "$1 $2");
}

/** What the agent is doing now, for the status row and the board. */
export function localAgentActivity(turn: LocalAgentTurn | null | undefined): string {
  if (!turn || turn.status !== "running") return "Ready";
  const tool = turn.entries.find((e): e is ToolEntry => e.kind === "tool" && e.status === "running");
  if (tool) return toolActivityLabel(tool.name, true);
  if (turn.entries[turn.entries.length - 1]?.kind === "assistant") return "Writing response";
  return turn.activity || "Thinking";
}

export function formatElapsed(ms: number): string {
  const s = Math.max(0, Math.floor(ms / 1000));
  return s < 60 ? `${s}s` : `${Math.floor(s / 60)}m ${s % 60}s`;
}

/** The conversation pair a finished turn adds to what later turns are given. */
export function historyOf(turn: LocalAgentTurn): [string, string][] {
  const said = turn.entries.filter((e): e is AssistantEntry => e.kind === "assistant").map((e) => e.text);
  return [
    ["user", turn.prompt],
    ["assistant", said.join("\n\n")],
  ];
}
