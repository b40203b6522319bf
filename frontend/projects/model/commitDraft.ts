// Drafting a commit message from the staged diff on the user's AI machine: which diffs go into
// the request, the request's texts, and the reply cleaned of fences and quotes.
import type { GitChange } from "./gitChange";

export const DRAFT_DIFF_MAX = 12_000;
export const DRAFT_MAX_TOKENS = 2048;

export const DRAFT_SYSTEM =
  "You write git commit messages. Reply with the message only — no preamble, no quotes, no code fences. First line: a Conventional Commit subject (type(scope): summary) under 72 characters, imperative mood. Add a blank line and 1-3 short lines of detail only when the change needs explaining.";

/**
 * The staged diffs, one part per file in list order, headed "--- path"; collection stops once
 * the parts gathered exceed the cap, so a huge change costs few requests.
 */
export async function stagedDiffParts(staged: readonly GitChange[], diffOf: (change: GitChange) => Promise<string>): Promise<string[]> {
  const parts: string[] = [];
  for (const change of staged) {
    if (parts.join("\n").length > DRAFT_DIFF_MAX) break;
    try {
      parts.push(`--- ${change.path}\n${await diffOf(change)}`);
    } catch {
      parts.push(`--- ${change.path} (diff unavailable)`);
    }
  }
  return parts;
}

export function draftPrompt(parts: readonly string[]): string {
  return `Write the commit message for this staged diff:\n\n${parts.join("\n\n").slice(0, DRAFT_DIFF_MAX)}`;
}

/** The reply without an opening fence (and its language tag), a closing fence and outer quotes. */
export function cleanDraftReply(reply: string): string {
  return reply
    .replace(/^```[a-z]*\n?/, "")
    .replace(/```$/, "")
    .replace(/^["'\s]+|["'\s]+$/g, "");
}
