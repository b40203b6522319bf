// One wrapper per native terminal command and event. Nothing else in the front end names these
// commands; failures reach the caller as the command's own error sentence.
import { invoke, listen, type UnlistenFn } from "../platform/ipc";

export interface TerminalSpawnSpec {
  id: string;
  cwd: string;
  shell?: string | null;
  shellArgs?: string[] | null;
  env?: Record<string, string> | null;
  cols: number;
  rows: number;
}

export function startTerminal(spec: TerminalSpawnSpec): Promise<null> {
  const shell = spec.shell && spec.shell.trim() !== "" ? spec.shell : null;
  const args = spec.shellArgs && spec.shellArgs.length > 0 ? spec.shellArgs : null;
  return invoke<null>("terminal_spawn", {
    id: spec.id,
    cwd: spec.cwd,
    shell,
    args,
    env: spec.env ?? null,
    cols: spec.cols,
    rows: spec.rows,
  });
}

/** `{ echo: false }` when the terminal hid the input as it arrived (a password prompt), else null. */
export type TerminalInputAnswer = { echo: false } | null;

export function sendTerminalInput(id: string, data: string): Promise<TerminalInputAnswer> {
  return invoke<TerminalInputAnswer>("terminal_write", { id, data });
}

export function sendTerminalResize(id: string, cols: number, rows: number): Promise<null> {
  return invoke<null>("terminal_resize", { id, cols, rows });
}

/** The pane's widget has taken `length` more bytes of the session's output. */
export function acknowledgeTerminalOutput(id: string, length: number): Promise<null> {
  return invoke<null>("terminal_ack", { id, length });
}

export function killTerminal(id: string): Promise<null> {
  return invoke<null>("terminal_kill", { id });
}

/** Text of the visible screen, at most the given number of last rows. */
export function readTerminalSnapshot(id: string, rows: number): Promise<string> {
  return invoke<string>("terminal_snapshot", { id, maxRows: rows });
}

export interface CliProbeResult {
  id: string;
  found: boolean;
  path: string | null;
  version: string | null;
}

export function probeClis(ids: string[], withVersion = true): Promise<CliProbeResult[]> {
  return invoke<CliProbeResult[]>("cli_probe", { ids, withVersion });
}

/** The ids among `ids` whose `claude` conversation can be resumed. */
export function checkClaudeSessions(ids: string[]): Promise<string[]> {
  return invoke<string[]>("claude_sessions_exist", { ids });
}

/**
 * One piece of a session's output: its UTF-8 bytes as they came (what the widget is given and what
 * is acknowledged) and its text, decoded only when asked for.
 */
export interface TerminalChunk {
  bytes: Uint8Array;
  text(): string;
}

const utf8 = new TextEncoder();

/** Every session's output; the session router is the one listener. */
export function onAnyTerminalOutput(callback: (id: string, chunk: TerminalChunk) => void): Promise<UnlistenFn> {
  return listen<{ id: string; data: string }>("terminal://output", (e) => {
    const payload = e.payload;
    if (!payload || typeof payload.id !== "string") return;
    // The native bridge hands output over as bytes; the text stays undecoded until someone reads it.
    const bytes = e.bytes ?? utf8.encode(typeof payload.data === "string" ? payload.data : "");
    callback(payload.id, { bytes, text: () => payload.data });
  });
}

/** Every session's end; the session router is the one listener. */
export function onAnyTerminalExit(callback: (id: string, code: number | null) => void): Promise<UnlistenFn> {
  return listen<{ id: string; code: number | null }>("terminal://exit", (e) => {
    if (e.payload && typeof e.payload.id === "string") callback(e.payload.id, typeof e.payload.code === "number" ? e.payload.code : null);
  });
}

export function onTerminalBusy(callback: (id: string, busy: boolean) => void): Promise<UnlistenFn> {
  return listen<{ id: string; busy: boolean }>("terminal://busy", (e) => {
    if (e.payload && typeof e.payload.id === "string") callback(e.payload.id, e.payload.busy === true);
  });
}
