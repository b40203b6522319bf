// The `claude` CLI's conversation flags. Every claude pane runs with an explicit conversation id
// so that a restored board can resume each pane's own conversation.

/** A random UUID (version 4 layout), also where the platform has no `crypto.randomUUID`. */
export function newUuid(): string {
  const c = globalThis.crypto as Crypto | undefined;
  if (c && typeof c.randomUUID === "function") return c.randomUUID();
  return "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx".replace(/[xy]/g, (ch) => {
    const r = Math.floor(Math.random() * 16);
    return (ch === "x" ? r : (r & 0x3) | 0x8).toString(16);
  });
}

function firstWord(line: string): string {
  return line.trim().split(/\s+/)[0] ?? "";
}

export function isClaudeCommand(line: string | null | undefined): boolean {
  return typeof line === "string" && firstWord(line).toLowerCase() === "claude";
}

const SESSION_ID_OF = /(?:^|\s)(?:--session-id|--resume|-r)(?:=|\s+)([0-9a-fA-F-]{36})(?=\s|$)/;

export function sessionIdOf(line: string): string | undefined {
  return SESSION_ID_OF.exec(line)?.[1];
}

export function hasResumeFlag(line: string): boolean {
  return /(?:^|\s)(?:--resume|-r|--continue|-c)(?==|\s|$)/.test(line);
}

const FLAG_WITH_VALUE = /(^|\s)(?:--session-id|--resume|-r)(?:=[^\s-]\S*|\s+[^\s-]\S*)/g;
const BARE_FLAG = /(^|\s)(?:--session-id|--resume|-r|--continue|-c|--fork-session)(?:=(?=\s|$))?(?=\s|$)/g;

export function stripSessionFlags(line: string): string {
  return line.replace(FLAG_WITH_VALUE, "$1").replace(BARE_FLAG, "$1").replace(/\s+/g, " ").trim();
}

function withFlag(line: string, flag: string, id: string): string {
  const rest = stripSessionFlags(line)
    .replace(/^claude(?=\s|$)/i, "")
    .trim();
  return rest ? `claude ${flag} ${id} ${rest}` : `claude ${flag} ${id}`;
}

export function withSessionId(line: string, id: string): string {
  return withFlag(line, "--session-id", id);
}

export function withResume(line: string, id: string): string {
  return withFlag(line, "--resume", id);
}

/** Continues the folder's last conversation; only claude lines change. */
export function withContinue(line: string): string {
  if (line.trim() === "") return line;
  const trimmed = line.trim();
  if (/(?:^|\s)(?:--continue|-c|--resume)(?==|\s|$)/.test(trimmed)) return trimmed;
  if (isClaudeCommand(trimmed)) return `claude --continue${trimmed.slice(firstWord(trimmed).length)}`;
  return trimmed;
}

/** A split pane gets its own conversation: the claude line without its session flags. */
export function freshSessionCommand(line: string): string {
  return isClaudeCommand(line) ? stripSessionFlags(line) : line;
}

export interface AgentSession {
  command: string;
  agentSessionId?: string;
  resolvingSession?: boolean;
}

export function resolveAgentSession(line: string | null | undefined, savedSessionId?: string | null, resume?: boolean): AgentSession {
  const command = line ?? "";
  if (!command || !isClaudeCommand(command)) return { command };
  if (resume && savedSessionId) {
    return { command: withResume(command, savedSessionId), agentSessionId: savedSessionId, resolvingSession: true };
  }
  if (hasResumeFlag(command)) {
    const id = sessionIdOf(command);
    return id ? { command, agentSessionId: id } : { command };
  }
  const id = newUuid();
  return { command: withSessionId(command, id), agentSessionId: id };
}
