// The composer under a transcript: the message, its run options, the model and the saved
// prompts. Enter sends, Shift+Enter breaks the line, Escape stops a running turn. A send clears
// the draft first; a refused one shows why and puts the text back.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { Button } from "../../ui/Button";
import { useToast } from "../../ui/toasts";
import { providerModelChoices, providerOfEngine } from "../model/modelPickers";
import { useThreads } from "../threads";
import { useDefaultMachineCatalog } from "../useModelCatalog";
import { onDraftRestored, readDraft, restoreDraft, writeDraft } from "./drafts";
import { PromptsPicker } from "./PromptsPicker";
import { ModelSelect, RunOptions, type RunSettings } from "./RunOptions";

export interface ThreadComposerProps {
  draftKey: string;
  projectId: string;
  running: boolean;
  settings: RunSettings;
  onSettings(patch: Partial<RunSettings>): void;
  offerEngine: boolean;
  /** Inside a workflow: the note of its models, shown instead of the model picker. */
  workflowLabel?: string;
  onSend(text: string): Promise<string | null>;
  onStop(): void;
}

const LINE_PX = 22;
const MAX_LINES = 10;

export function ThreadComposer(props: ThreadComposerProps) {
  const { draftKey, projectId, running, settings, onSettings, offerEngine, workflowLabel, onSend, onStop } = props;
  const { state } = useThreads();
  const toast = useToast();
  const [text, setText] = useState(() => readDraft(draftKey));
  const [menu, setMenu] = useState<"options" | "prompts" | null>(null);
  const area = useRef<HTMLTextAreaElement>(null);
  const catalog = useDefaultMachineCatalog(!workflowLabel && settings.engine === "local");

  useEffect(() => {
    setText(readDraft(draftKey));
    return onDraftRestored(draftKey, setText);
  }, [draftKey]);

  useLayoutEffect(() => {
    const el = area.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${Math.min(el.scrollHeight, LINE_PX * MAX_LINES)}px`;
  }, [text]);

  const edit = (next: string) => {
    setText(next);
    writeDraft(draftKey, next);
  };

  const send = async () => {
    const message = text;
    if (running || message.trim() === "") return;
    edit("");
    const error = await onSend(message);
    if (error) {
      toast.show(error, "error");
      restoreDraft(draftKey, message);
    }
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      void send();
    } else if (e.key === "Escape" && running) {
      e.preventDefault();
      onStop();
    }
  };

  const insert = (body: string) => {
    const el = area.current;
    const at = el ? el.selectionStart : text.length;
    const end = el ? el.selectionEnd : text.length;
    edit(text.slice(0, at) + body + text.slice(end));
    setMenu(null);
    requestAnimationFrame(() => {
      el?.focus();
      el?.setSelectionRange(at + body.length, at + body.length);
    });
  };

  const prompts = state.prompts.filter((p) => p.projectId === null || p.projectId === projectId);
  const provider = providerOfEngine(settings.engine);

  return (
    <div className="thread-composer">
      <textarea
        ref={area}
        aria-label="Message"
        rows={1}
        placeholder={running ? "Working… type your next message, or stop the turn" : "Describe a task for the agent…"}
        value={text}
        onChange={(e) => edit(e.target.value)}
        onKeyDown={onKeyDown}
      />
      <div className="composer-bar">
        <div className="composer-tools">
          <Button
            size="sm"
            variant="ghost"
            data-menu-toggle
            aria-expanded={menu === "options"}
            onClick={() => setMenu(menu === "options" ? null : "options")}
          >
            Run options
          </Button>
          {workflowLabel ? (
            <span className="composer-workflow-models" title={workflowLabel}>
              {workflowLabel}
            </span>
          ) : (
            <ModelSelect
              value={settings.model}
              choices={providerModelChoices(provider, catalog.models, settings.model)}
              onChange={(model) => onSettings({ model })}
            />
          )}
          <Button
            size="sm"
            variant="ghost"
            data-menu-toggle
            aria-expanded={menu === "prompts"}
            onClick={() => setMenu(menu === "prompts" ? null : "prompts")}
          >
            Prompts
          </Button>
        </div>
        <span className="composer-hint">{running ? "Esc to stop" : "Enter to send"}</span>
        {running ? (
          <Button variant="danger" size="sm" icon="stop" onClick={onStop}>
            Stop
          </Button>
        ) : (
          <Button variant="primary" size="sm" icon="send" disabled={text.trim() === ""} onClick={() => void send()}>
            Send
          </Button>
        )}
      </div>
      {menu === "options" && (
        <RunOptions settings={settings} offerEngine={offerEngine} onChange={onSettings} onClose={() => setMenu(null)} />
      )}
      {menu === "prompts" && <PromptsPicker prompts={prompts} onPick={insert} onClose={() => setMenu(null)} />}
    </div>
  );
}
