import {
  freshSessionCommand,
  hasResumeFlag,
  isClaudeCommand,
  newUuid,
  resolveAgentSession,
  sessionIdOf,
  stripSessionFlags,
  withContinue,
  withResume,
  withSessionId,
} from "./sessionFlags";

const A = "3f2b8c1e-0000-4000-8000-00000000000a";
const B = "9c1d2e3f-1111-4111-9111-11111111111b";
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

describe("claude session flags", () => {
  it.each([
    ["claude", true],
    ["  Claude --model x", true],
    ["claude-code", false],
    ["aider", false],
    ["", false],
  ])("isClaudeCommand(%j) = %s", (line, ok) => {
    expect(isClaudeCommand(line)).toBe(ok);
  });

  it.each([
    [`claude --session-id ${A}`, A],
    [`claude --resume=${A} --model x`, A],
    [`claude -r   ${A}`, A],
    [`claude --resume ${A}x`, undefined],
    [`claude --resume abc`, undefined],
    [`claude x--resume ${A}`, undefined],
    [`claude --continue`, undefined],
  ])("sessionIdOf(%j) = %s", (line, id) => {
    expect(sessionIdOf(line)).toBe(id);
  });

  it.each([
    ["claude --resume x", true],
    ["claude -r=x", true],
    ["claude -c", true],
    ["claude --continue --model x", true],
    ["claude --session-id x", false],
    ["claude --cont", false],
    ["claude -cx", false],
  ])("hasResumeFlag(%j) = %s", (line, ok) => {
    expect(hasResumeFlag(line)).toBe(ok);
  });

  it.each([
    [`claude -c --fork-session --resume=${A} --model x`, "claude --model x"],
    [`claude --session-id ${A}   --model  opus`, "claude --model opus"],
    ["claude -r -c --model x", "claude --model x"],
    ["claude --resume= --model x", "claude --model x"],
    ["claude --model x", "claude --model x"],
    ["claude --resumed x", "claude --resumed x"],
  ])("stripSessionFlags(%j) = %j", (line, out) => {
    expect(stripSessionFlags(line)).toBe(out);
  });

  it.each([
    [withResume, `claude --session-id ${A} --model opus`, B, `claude --resume ${B} --model opus`],
    [withSessionId, "claude", A, `claude --session-id ${A}`],
    [withSessionId, `CLAUDE --resume ${A}`, B, `claude --session-id ${B}`],
    [withResume, "claude -c --model x --dangerously-skip-permissions", A, `claude --resume ${A} --model x --dangerously-skip-permissions`],
  ])("%o(%j, %s)", (fn, line, id, out) => {
    expect(fn(line, id)).toBe(out);
  });

  it.each([
    ["", ""],
    ["   ", "   "],
    ["claude --model x", "claude --continue --model x"],
    ["  claude  ", "claude --continue"],
    ["claude -c", "claude -c"],
    [`claude --resume ${A} `, `claude --resume ${A}`],
    [" codex ", "codex"],
    ["aider --yes-always", "aider --yes-always"],
  ])("withContinue(%j) = %j", (line, out) => {
    expect(withContinue(line)).toBe(out);
  });

  it.each([
    [`claude --session-id ${A} --model x`, "claude --model x"],
    [`codex --resume ${A}`, `codex --resume ${A}`],
  ])("freshSessionCommand(%j) = %j", (line, out) => {
    expect(freshSessionCommand(line)).toBe(out);
  });
});

describe("resolveAgentSession", () => {
  it("resumes a saved id and marks it for checking", () => {
    expect(resolveAgentSession("claude --model opus", A, true)).toEqual({
      command: `claude --resume ${A} --model opus`,
      agentSessionId: A,
      resolvingSession: true,
    });
  });

  it("keeps a line that carries its own resume flag", () => {
    expect(resolveAgentSession(`claude --resume ${A}`, undefined, false)).toEqual({ command: `claude --resume ${A}`, agentSessionId: A });
    expect(resolveAgentSession("claude --continue", undefined, false)).toEqual({ command: "claude --continue" });
  });

  it("gives a claude line a fresh id without resume", () => {
    const s = resolveAgentSession(`claude --session-id ${A} --model x`, A, false);
    expect(s.agentSessionId).toMatch(UUID);
    expect(s.agentSessionId).not.toBe(A);
    expect(s.command).toBe(`claude --session-id ${s.agentSessionId} --model x`);
    expect(s.resolvingSession).toBeUndefined();
  });

  it.each([["aider"], [""], [undefined]])("leaves %j alone", (line) => {
    expect(resolveAgentSession(line, A, true)).toEqual({ command: line ?? "" });
  });
});

describe("newUuid", () => {
  it("makes version-4 ids with and without the platform function", () => {
    expect(newUuid()).toMatch(UUID);
    // Shadow the prototype's function with an own property, as in a page without it.
    Object.defineProperty(crypto, "randomUUID", { value: undefined, configurable: true });
    try {
      const ids = new Set(Array.from({ length: 50 }, newUuid));
      expect(ids.size).toBe(50);
      for (const id of ids) expect(id).toMatch(UUID);
    } finally {
      delete (crypto as unknown as Record<string, unknown>).randomUUID;
    }
    expect(newUuid()).toMatch(UUID);
  });
});
