// The add / edit form of one MCP server. It only collects the fields; the tab builds the entry,
// checks it and saves.
import { useEffect, useId, useRef } from "react";
import { Button, classNames } from "../../ui/Button";
import { LimitNote } from "../../ui/LimitNote";
import { MCP_FILE, type McpServerForm, type McpTransport } from "../model/mcpConfig";

/** The longest server name the form takes; the file itself holds any. */
const NAME_MAX = 64;

const transports: [McpTransport, string][] = [
  ["stdio", "Command (stdio)"],
  ["http", "HTTP"],
  ["sse", "SSE"],
];

export interface McpServerEditorProps {
  /** The server's name before editing; null for a new server. */
  oldName: string | null;
  name: string;
  form: McpServerForm;
  problems: string[];
  saving: boolean;
  onChange(name: string, form: McpServerForm): void;
  onSubmit(): void;
  onCancel(): void;
}

export function McpServerEditor({ oldName, name, form, problems, saving, onChange, onSubmit, onCancel }: McpServerEditorProps) {
  const nameRef = useRef<HTMLInputElement>(null);
  const ids = useId();
  useEffect(() => nameRef.current?.focus(), []);
  const set = (patch: Partial<McpServerForm>) => onChange(name, { ...form, ...patch });
  const pairsWord = form.kind === "stdio" ? "Environment" : "Headers";

  return (
    <form
      className="ps-form"
      aria-label={oldName === null ? "Add MCP server" : `Edit ${oldName}`}
      onSubmit={(e) => {
        e.preventDefault();
        onSubmit();
      }}
    >
      <label className="field">
        <span className="field-label">Name</span>
        <input
          ref={nameRef}
          className="text-input ps-mono"
          maxLength={NAME_MAX}
          placeholder="my-server"
          value={name}
          onChange={(e) => onChange(e.target.value, form)}
        />
        <LimitNote value={name} max={NAME_MAX} />
      </label>
      <div className="field">
        <span className="field-label" id={`${ids}-transport`}>
          Transport
        </span>
        <div className="ps-segmented" role="radiogroup" aria-labelledby={`${ids}-transport`}>
          {transports.map(([kind, label]) => (
            <button
              key={kind}
              type="button"
              role="radio"
              aria-checked={form.kind === kind}
              className={classNames("ps-segment", form.kind === kind && "is-active")}
              onClick={() => set({ kind })}
            >
              {label}
            </button>
          ))}
        </div>
      </div>
      {form.kind === "stdio" ? (
        <>
          <label className="field">
            <span className="field-label">Command</span>
            <input
              className="text-input ps-mono"
              placeholder="npx"
              value={form.command}
              onChange={(e) => set({ command: e.target.value })}
            />
          </label>
          <label className="field">
            <span className="field-label">Arguments — one per line</span>
            <textarea
              className="ps-textarea ps-mono ps-short"
              placeholder={"-y\n@scope/some-mcp-server"}
              value={form.args}
              onChange={(e) => set({ args: e.target.value })}
            />
          </label>
        </>
      ) : (
        <label className="field">
          <span className="field-label">URL</span>
          <input
            className="text-input ps-mono"
            placeholder="https://example.com/mcp"
            value={form.url}
            onChange={(e) => set({ url: e.target.value })}
          />
        </label>
      )}
      <div className="field">
        <label className="field-label" htmlFor={`${ids}-pairs`}>
          {pairsWord} — KEY=VALUE, one per line
        </label>
        <textarea
          id={`${ids}-pairs`}
          aria-describedby={`${ids}-pairs-help`}
          className="ps-textarea ps-mono ps-short"
          autoComplete="off"
          spellCheck={false}
          placeholder={form.kind === "stdio" ? "API_KEY=${MY_API_KEY}" : "Authorization=Bearer ${MY_TOKEN}"}
          value={form.pairs}
          onChange={(e) => set({ pairs: e.target.value })}
        />
        <span id={`${ids}-pairs-help`} className="ps-faint ps-small">
          Values may contain “=”. Lines starting with # are ignored. Values are saved to {MCP_FILE} as written, in plain text.
        </span>
      </div>
      {problems.length > 0 && (
        <ul className="ps-error ps-problems" role="alert">
          {problems.map((p) => (
            <li key={p}>{p}</li>
          ))}
        </ul>
      )}
      <div className="ps-row ps-end">
        <Button variant="ghost" onClick={onCancel}>
          Cancel
        </Button>
        <Button type="submit" variant="primary" disabled={saving}>
          {saving ? "Saving…" : oldName === null ? "Add server" : "Save server"}
        </Button>
      </div>
    </form>
  );
}
