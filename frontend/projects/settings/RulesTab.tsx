// The agent instruction files (CLAUDE.md and its siblings) edited as plain text. Nothing is
// written until Save, and Save re-reads the file first so a change an agent or an editor made
// on disk meanwhile is never overwritten without asking.
import { Button } from "../../ui/Button";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { rulesFiles } from "../model/rulesFiles";
import { useRulesEditor, type RulesEditorProps } from "./useRulesEditor";

export type RulesTabProps = RulesEditorProps;

export function RulesTab(props: RulesTabProps) {
  return <RulesEditor key={props.project.id} {...props} />;
}

function RulesEditor(props: RulesTabProps) {
  const editor = useRulesEditor(props);
  const { tags, selected, load, loaded, text, created, saving, editable, dirty, switchTo, askOverwrite } = editor;

  return (
    <div className="ps-page ps-fill">
      <p className="ps-help">
        Standing instructions the agent CLIs read from this folder at the start of every session. Keep them short and specific —
        conventions, how to run the checks, what not to touch.
      </p>
      <div className="ps-split">
        <ul className="ps-files" aria-label="Instruction files">
          {rulesFiles.map((f) => {
            const tag = editor.tagText(f.rel);
            const t = tags[f.rel];
            return (
              <li key={f.rel}>
                <button
                  type="button"
                  className={f.rel === selected ? "ps-file is-active" : "ps-file"}
                  aria-current={f.rel === selected}
                  onClick={() => editor.pick(f.rel)}
                >
                  <span className="ps-mono">{f.rel}</span>
                  {f.rel === selected && dirty && <span className="ps-dot" role="img" aria-label="Unsaved changes" />}
                  {tag && (
                    <span className="ps-tag" title={t?.kind === "error" ? t.message : undefined}>
                      {tag}
                    </span>
                  )}
                  <span className="ps-faint ps-small">· read by {f.readBy}</span>
                </button>
              </li>
            );
          })}
        </ul>
        <div className="ps-editor-pane">
          {load.kind === "loading" && <div className="ps-shimmer ps-block" role="status" aria-label="Loading file" />}
          {load.kind === "error" && (
            <div className="ps-error" role="alert">
              {load.message}{" "}
              <Button size="sm" onClick={editor.retry}>
                Retry
              </Button>
            </div>
          )}
          {loaded?.blocked && (
            <p className="ps-warn" role="alert">
              {loaded.blocked}
            </p>
          )}
          {loaded && !loaded.blocked && !loaded.exists && !created && (
            <div className="ps-empty">
              <p>{loaded.rel} doesn't exist in this project yet.</p>
              <Button variant="primary" icon="plus" onClick={() => editor.create(loaded)}>
                Create {loaded.rel}
              </Button>
            </div>
          )}
          {loaded && editable && (
            <>
              <div className="ps-row">
                <span className="ps-mono ps-grow">{loaded.rel}</span>
                {dirty && <span className="ps-chip ps-chip-warn">Unsaved</span>}
                <Button icon="undo" size="sm" disabled={!dirty || saving} onClick={() => editor.revert(loaded)}>
                  Revert
                </Button>
                <Button variant="primary" size="sm" disabled={!dirty || saving} onClick={() => void editor.save()}>
                  {saving ? "Saving…" : "Save"}
                </Button>
              </div>
              <textarea
                className="ps-textarea ps-mono"
                aria-label={`Contents of ${loaded.rel}`}
                spellCheck={false}
                value={text}
                onChange={(e) => editor.edit(e.target.value)}
                onKeyDown={editor.onEditorKey}
              />
              <p className="ps-faint ps-small">
                Tab inserts two spaces · Shift+Tab leaves the editor · Ctrl+S saves{created && " · nothing is written until you save"}
              </p>
            </>
          )}
        </div>
      </div>
      <ConfirmDialog
        open={switchTo !== null}
        title="Discard unsaved changes?"
        body={`Your edits to ${selected ?? ""} haven't been saved. Switching files will lose them.`}
        confirmText="Discard"
        cancelText="Keep editing"
        danger
        onConfirm={editor.confirmSwitch}
        onClose={editor.cancelSwitch}
      />
      <ConfirmDialog
        open={askOverwrite}
        title="The file changed on disk"
        body={`${loaded?.rel ?? ""} was modified outside Halvex after you opened it — an agent or your editor may have written to it. Overwrite it with your version?`}
        confirmText="Overwrite"
        danger
        onConfirm={() => void editor.save(true)}
        onClose={editor.closeOverwrite}
      />
    </div>
  );
}
