// The saved prompts' rows beside the editor: the unsaved working copy first, then the list.
// Memoised, so typing into the editor renders none of them again.
import { memo } from "react";
import type { Project } from "../../state";
import type { SavedPrompt } from "../../workflows/model/threadsState";
import { scopeLabel } from "./library";

interface PromptRowsProps {
  list: readonly SavedPrompt[];
  projects: readonly Project[];
  selectedId: string | null;
  /** The unsaved working copy's title, shown first as the selected row; null when there is none. */
  unsavedTitle: string | null;
  onSelect(id: string): void;
}

export const PromptRows = memo(function PromptRows({ list, projects, selectedId, unsavedTitle, onSelect }: PromptRowsProps) {
  return (
    <ul className="pl-list" aria-label="Prompts">
      {unsavedTitle !== null && (
        <li>
          <button type="button" className="pl-row is-selected" aria-current="true">
            <span className="pl-row-title" title={unsavedTitle}>
              {unsavedTitle}
            </span>
            <span className="pl-chip pl-chip-unsaved">Unsaved</span>
          </button>
        </li>
      )}
      {list.map((p) => (
        <li key={p.id}>
          <button
            type="button"
            className={selectedId === p.id ? "pl-row is-selected" : "pl-row"}
            aria-current={selectedId === p.id ? "true" : undefined}
            onClick={() => onSelect(p.id)}
          >
            <span className="pl-row-title" title={p.title}>
              {p.title}
            </span>
            <span className={p.projectId === null ? "pl-chip" : "pl-chip pl-chip-project"}>{scopeLabel(p.projectId, projects)}</span>
          </button>
        </li>
      ))}
    </ul>
  );
});
