// The prompt library's rules, apart from its dialog: the list order and filter, scope labels,
// the working copy and when it holds unsaved edits, duplicates and the starters on offer.
import type { Project } from "../../state";
import { fuzzyFilter } from "../../ui/fuzzy";
import { PROMPT_TITLE_MAX, type SavedPrompt } from "../../workflows/model/threadsState";

export { PROMPT_BODY_MAX, PROMPT_TITLE_MAX } from "../../workflows/model/threadsState";

/** The prompt being edited; a null id means it has not been saved yet. */
export interface WorkingCopy {
  id: string | null;
  title: string;
  body: string;
  projectId: string | null;
}

export interface StarterPrompt {
  title: string;
  body: string;
}

export const starterPrompts: readonly StarterPrompt[] = [
  {
    title: "Explain this repo",
    body: "Give me a tour of this repository. Cover what it does, how it is laid out, the main entry points, how to build and test it, and anything unusual a new contributor should know before changing code. Read the code rather than guessing, and do not modify any files.",
  },
  {
    title: "Write tests for the staged changes",
    body: "Look at the staged changes (git diff --staged) and write focused tests for the behaviour they add or change. Follow the existing test style and tooling in this project, cover the edge cases and failure paths, then run the tests and fix anything that fails. Do not change the staged production code without asking first.",
  },
  {
    title: "Review my diff for bugs",
    body: "Review my uncommitted changes (git diff and git diff --staged) as a careful senior engineer would. Look for correctness bugs, unhandled edge cases, race conditions, error handling gaps and security issues. List findings by severity with file and line references and a suggested fix for each. Do not edit anything yet.",
  },
];

/** Newest first; a prompt without a creation time goes last. */
export function sortedPrompts(prompts: readonly SavedPrompt[]): SavedPrompt[] {
  return [...prompts].sort((a, b) => {
    const x = a.createdAt ?? "";
    const y = b.createdAt ?? "";
    if (x === y) return 0;
    if (x === "") return 1;
    if (y === "") return -1;
    return x < y ? 1 : -1;
  });
}

export function scopeLabel(projectId: string | null, projects: readonly Project[]): string {
  if (projectId === null) return "All projects";
  return projects.find((p) => p.id === projectId)?.name ?? "Removed project";
}

/** The list as shown: date order, or ranked by the filter over title and scope label. */
export function visiblePrompts(prompts: readonly SavedPrompt[], filter: string, projects: readonly Project[]): SavedPrompt[] {
  const sorted = sortedPrompts(prompts);
  if (filter.trim() === "") return sorted;
  return fuzzyFilter(filter, sorted, (p) => `${p.title} ${scopeLabel(p.projectId, projects)}`);
}

export function copyOf(prompt: SavedPrompt): WorkingCopy {
  return { id: prompt.id, title: prompt.title, body: prompt.body, projectId: prompt.projectId };
}

export const emptyWorkingCopy = (): WorkingCopy => ({ id: null, title: "", body: "", projectId: null });

/** Whether leaving the working copy would lose edits. */
export function isDirty(working: WorkingCopy | null, prompts: readonly SavedPrompt[]): boolean {
  if (!working) return false;
  const stored = working.id === null ? undefined : prompts.find((p) => p.id === working.id);
  if (!stored) return working.title.trim() !== "" || working.body !== "";
  return stored.title !== working.title || stored.body !== working.body || stored.projectId !== working.projectId;
}

/** An unsaved copy of a saved prompt (or of the working copy, when the stored one is gone). */
export function duplicateOf(working: WorkingCopy, prompts: readonly SavedPrompt[]): WorkingCopy {
  const source = prompts.find((p) => p.id === working.id) ?? working;
  const title = `${source.title.trim() === "" ? "Untitled prompt" : source.title} copy`.slice(0, PROMPT_TITLE_MAX);
  return { id: null, title, body: source.body, projectId: source.projectId };
}

/** The starters still on offer: those whose exact title no saved prompt has. */
export function remainingStarters(prompts: readonly SavedPrompt[]): StarterPrompt[] {
  const titles = new Set(prompts.map((p) => p.title));
  return starterPrompts.filter((s) => !titles.has(s.title));
}

export interface ScopeChoice {
  value: string;
  label: string;
}

/** The "Available in" options: all projects, the active project, and the copy's own project. */
export function scopeChoices(working: WorkingCopy, activeProject: Project | null, projects: readonly Project[]): ScopeChoice[] {
  const out: ScopeChoice[] = [{ value: "", label: "All projects" }];
  if (activeProject) out.push({ value: activeProject.id, label: `Only ${activeProject.name}` });
  if (working.projectId !== null && working.projectId !== activeProject?.id) {
    const owner = projects.find((p) => p.id === working.projectId);
    out.push({ value: working.projectId, label: owner ? `Only ${owner.name}` : "Removed project" });
  }
  return out;
}
