// What the terminals rely on of the `claude` CLI: its program name, its conversation flags and the
// two messages it prints when a conversation id is refused (compared with white space removed and
// lower-cased). Nothing else of the program is relied on.

export const CLAUDE_PROGRAM = "claude";

export const CLAUDE_FLAGS = {
  sessionId: "--session-id",
  resume: "--resume",
  continue: "--continue",
  continueShort: "-c",
  model: "--model",
  acceptEdits: "--permission-mode acceptEdits",
  skipPermissions: "--dangerously-skip-permissions",
} as const;

/** A `--resume` id the CLI does not know. */
export const UNKNOWN_CONVERSATION_MARK = "noconversationfoundwithsessionid";

/** A `--session-id` that is already taken: both parts appear. */
export const SESSION_IN_USE_MARKS = ["sessionid", "isalreadyinuse"] as const;

export function isSessionMiss(normalised: string): boolean {
  return normalised.includes(UNKNOWN_CONVERSATION_MARK) || SESSION_IN_USE_MARKS.every((m) => normalised.includes(m));
}
