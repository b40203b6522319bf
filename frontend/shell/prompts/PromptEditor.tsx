// The prompt library's right side: the working copy's title, body and scope with its actions, or,
// without a working copy, the empty state with the starter prompts.
import { memo, useLayoutEffect, useRef } from "react";
import { Button } from "../../ui/Button";
import { Icon } from "../../ui/Icon";
import { LimitNote } from "../../ui/LimitNote";
import { PROMPT_BODY_MAX, PROMPT_TITLE_MAX, scopeChoices } from "./library";
import type { PromptLibraryState } from "./usePromptLibrary";

const limitText = PROMPT_BODY_MAX.toLocaleString();

export function PromptEditor({ lib }: { lib: PromptLibraryState }) {
  const { working, overLimit } = lib;
  if (!working) return <PromptsEmpty lib={lib} />;
  return (
    <div className="pl-editor">
      <label className="field">
        <span className="field-label">Title</span>
        <input
          ref={lib.titleRef}
          className="text-input"
          value={working.title}
          maxLength={PROMPT_TITLE_MAX}
          placeholder="Untitled prompt"
          spellCheck={false}
          onChange={(e) => lib.edit({ title: e.target.value.slice(0, PROMPT_TITLE_MAX) })}
        />
        <LimitNote value={working.title} max={PROMPT_TITLE_MAX} />
      </label>
      <label className="field pl-body-field">
        <span className="field-label pl-body-label">
          Prompt
          <span className={overLimit ? "pl-counter is-over" : "pl-counter"}>
            {working.body.length.toLocaleString()} / {limitText}
          </span>
        </span>
        <PromptBodyField key={lib.seed.edition} initial={lib.seed.body} onChange={lib.editBody} />
      </label>
      {overLimit && (
        <p className="pl-alert" role="alert">
          Over the {limitText}-character limit — shorten it to save.
        </p>
      )}
      <label className="field">
        <span className="field-label">Available in</span>
        <select
          className="text-input"
          value={working.projectId ?? ""}
          onChange={(e) => lib.edit({ projectId: e.target.value === "" ? null : e.target.value })}
        >
          {scopeChoices(working, lib.activeProject, lib.projects).map((c) => (
            <option key={c.value} value={c.value}>
              {c.label}
            </option>
          ))}
        </select>
      </label>
      <div className="pl-actions">
        <div className="pl-body-label">
          <Button
            size="sm"
            icon="terminal"
            disabled={!lib.canInsert || working.body.trim() === ""}
            title={lib.canInsert ? "Type it into the active terminal (no Enter)" : "Open a terminal in Code mode to insert"}
            onClick={() => void lib.insert()}
          >
            Insert into terminal
          </Button>
          <Button size="sm" icon="copy" disabled={working.body === ""} onClick={() => lib.copy(working.body)}>
            Copy
          </Button>
        </div>
        <div className="pl-body-label">
          <Button size="sm" disabled={working.id === null} onClick={() => lib.request({ kind: "duplicate" })}>
            Duplicate
          </Button>
          <Button size="sm" icon="trash" onClick={() => (working.id === null ? lib.selectFirstOther(null) : lib.setConfirmDelete(true))}>
            {working.id === null ? "Discard" : "Delete"}
          </Button>
          <Button size="sm" variant="primary" disabled={!lib.dirty || overLimit} onClick={lib.save}>
            {working.id === null ? "Save prompt" : "Save"}
          </Button>
        </div>
      </div>
    </div>
  );
}

function PromptsEmpty({ lib }: { lib: PromptLibraryState }) {
  return (
    <div className="pl-empty">
      <Icon name="sparkles" size={28} />
      <h3>{lib.prompts.length === 0 ? "Save the prompts you keep retyping" : "Select a prompt"}</h3>
      <p>Saved prompts are one keystroke away in the command palette, and can be typed straight into the active terminal.</p>
      <Button size="sm" icon="plus" onClick={() => lib.request({ kind: "new" })}>
        New prompt
      </Button>
      {lib.starters.length > 0 && (
        <div className="pl-starters">
          <span className="field-label">Start with one of these</span>
          {lib.starters.map((s) => (
            <button key={s.title} type="button" className="pl-starter" onClick={() => lib.addStarter(s.title, s.body)}>
              <span className="pl-starter-title">{s.title}</span>
              <span className="pl-starter-body">{s.body}</span>
              <span className="pl-starter-add">
                <Icon name="plus" size={12} /> Add
              </span>
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

/**
 * The body's text area holds its own text: React writes a text area's value or default text back
 * into the element after every key, which makes a long body crawl. So the text goes in once, when
 * the field is made, and its props stay the same while the user types: typing renders neither the
 * field nor the list beside it again.
 */
const PromptBodyField = memo(function PromptBodyField({ initial, onChange }: { initial: string; onChange(body: string): void }) {
  const ref = useRef<HTMLTextAreaElement>(null);
  // Only the text of the copy the field was made for; a new copy makes a new field.
  const madeWith = useRef(initial);
  useLayoutEffect(() => {
    if (ref.current) ref.current.value = madeWith.current;
  }, []);
  return (
    <textarea
      ref={ref}
      className="pl-textarea"
      placeholder="What should the agent do?"
      spellCheck={false}
      onChange={(e) => onChange(e.target.value)}
    />
  );
});
