// The prompt library: the saved prompts on the left, one working copy in the editor on the right.
// Edits stay in the working copy until saved; anything that would replace unsaved edits asks first.
import { Button } from "../../ui/Button";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { Modal } from "../../ui/Modal";
import { PromptEditor } from "./PromptEditor";
import { PromptRows } from "./PromptRows";
import { usePromptLibrary } from "./usePromptLibrary";
import "./prompts.css";

export interface PromptLibraryProps {
  open: boolean;
  onClose(): void;
}

export function PromptLibrary({ open, onClose }: PromptLibraryProps) {
  const lib = usePromptLibrary(open, onClose);
  const { working, prompts, list, filter } = lib;

  return (
    <>
      <Modal
        open={open}
        size="lg"
        title="Prompt library"
        onClose={lib.requestClose}
        headerAction={
          <Button size="sm" icon="plus" onClick={() => lib.request({ kind: "new" })}>
            New prompt
          </Button>
        }
      >
        <div className="pl-body">
          <section className="pl-list-pane" aria-label="Saved prompts">
            <label className="pl-filter">
              <input
                className="text-input"
                value={filter}
                placeholder="Filter prompts"
                aria-label="Filter prompts"
                spellCheck={false}
                onChange={(e) => lib.setFilter(e.target.value)}
              />
            </label>
            <PromptRows
              list={list}
              projects={lib.projects}
              selectedId={working?.id ?? null}
              unsavedTitle={working && working.id === null ? working.title.trim() || "New prompt" : null}
              onSelect={lib.select}
            />
            {prompts.length > 0 && list.length === 0 && <p className="pl-note">No prompts match "{filter.trim()}".</p>}
            {prompts.length === 0 && !working && <p className="pl-note">Nothing saved yet.</p>}
          </section>
          <section className="pl-editor-pane" aria-label="Prompt editor">
            <PromptEditor lib={lib} />
          </section>
        </div>
      </Modal>
      <ConfirmDialog
        open={lib.pending !== null}
        title="Discard unsaved changes?"
        body="This prompt has edits that have not been saved. Leaving now loses them."
        cancelText="Keep editing"
        confirmText="Discard changes"
        danger
        onConfirm={lib.confirmPending}
        onClose={() => lib.setPending(null)}
      />
      <ConfirmDialog
        open={lib.confirmDelete}
        title="Delete this prompt?"
        body={`"${lib.stored?.title || working?.title || "This prompt"}" will be removed from the library and the command palette.`}
        confirmText="Delete"
        danger
        onConfirm={lib.deleteWorking}
        onClose={() => lib.setConfirmDelete(false)}
      />
    </>
  );
}
