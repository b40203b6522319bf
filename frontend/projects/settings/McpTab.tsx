// The project's MCP servers (.mcp.json) edited through a form. The file is rewritten as formatted
// JSON keeping everything the form does not manage; a file that cannot be read back faithfully
// (not text, cut short, not valid JSON) is shown read-only and never overwritten from here.
import { useCallback, useEffect, useRef, useState } from "react";
import { openInVsCode } from "../../shell/commands";
import type { Project } from "../../state/types";
import { Button } from "../../ui/Button";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { useToast } from "../../ui/toasts";
import { readProjectFile, writeProjectFile } from "../commands";
import {
  emptyMcpForm,
  formatMcpConfig,
  formToServer,
  isSecretKey,
  maskedMcpConfig,
  maskSecretValue,
  MCP_FILE,
  mcpServerKind,
  mcpServers,
  parseMcpConfig,
  removeMcpServer,
  serverToForm,
  upsertMcpServer,
  validateMcpServer,
  type McpConfig,
  type McpServerForm,
} from "../model/mcpConfig";
import { isJsonObject, type JsonValue } from "../model/orderedJson";
import { McpServerEditor } from "./McpServerEditor";
import { useAlive } from "./useAlive";

type Load =
  | { kind: "loading" }
  | { kind: "error"; message: string }
  | { kind: "blocked"; reason: string }
  | { kind: "ready"; config: McpConfig; exists: boolean; text: string };

interface OpenForm {
  oldName: string | null;
  name: string;
  form: McpServerForm;
  problems: string[];
}

interface PendingSave {
  config: McpConfig;
  success: string;
}

export interface McpTabProps {
  project: Project;
  onOverlay(open: boolean): void;
}

export function McpTab(props: McpTabProps) {
  return <McpEditor key={props.project.id} {...props} />;
}

function fileReason(read: { binary: boolean; truncated: boolean; lossy: boolean }): string | null {
  if (read.binary) return "The file isn't text.";
  if (read.truncated) return "The file is too large to load in full, so saving from here would cut it short.";
  if (read.lossy) return "The file isn't valid UTF-8, so saving from here would replace its special characters.";
  return null;
}

function McpEditor({ project, onOverlay }: McpTabProps) {
  const toast = useToast();
  const alive = useAlive();
  const [load, setLoad] = useState<Load>({ kind: "loading" });
  const [showRaw, setShowRaw] = useState(false);
  const [form, setForm] = useState<OpenForm | null>(null);
  const [saving, setSaving] = useState(false);
  const [removing, setRemoving] = useState<string | null>(null);
  const [overwrite, setOverwrite] = useState<PendingSave | null>(null);
  const loadSeq = useRef(0);
  const savingRef = useRef(false);

  useEffect(() => onOverlay(removing !== null || overwrite !== null), [removing, overwrite, onOverlay]);

  const reload = useCallback(() => {
    const seq = ++loadSeq.current;
    setLoad({ kind: "loading" });
    readProjectFile(project.path, MCP_FILE).then(
      (read) => {
        if (!alive.current || seq !== loadSeq.current) return;
        const reason = read.exists ? fileReason(read) : null;
        if (reason) return setLoad({ kind: "blocked", reason });
        const text = read.exists ? read.text : "";
        const parsed = parseMcpConfig(text);
        setLoad(
          parsed.ok ? { kind: "ready", config: parsed.config, exists: read.exists, text } : { kind: "blocked", reason: parsed.error },
        );
      },
      (e) => {
        if (!alive.current || seq !== loadSeq.current) return;
        setLoad({ kind: "error", message: `Couldn't read ${MCP_FILE}: ${String(e)}` });
      },
    );
  }, [project.path, alive]);
  useEffect(reload, [reload]);

  const save = async (pending: PendingSave, checkDisk: boolean) => {
    if (load.kind !== "ready" || savingRef.current) return;
    const seq = loadSeq.current;
    savingRef.current = true;
    setSaving(true);
    try {
      if (checkDisk) {
        const now = await readProjectFile(project.path, MCP_FILE);
        if (!alive.current || seq !== loadSeq.current) return;
        if (now.exists !== load.exists || (now.exists && now.text !== load.text)) {
          setOverwrite(pending);
          return;
        }
      }
      const text = formatMcpConfig(pending.config);
      await writeProjectFile(project.path, MCP_FILE, text);
      if (!alive.current) return;
      if (seq === loadSeq.current) setLoad({ kind: "ready", config: pending.config, exists: true, text });
      setForm(null);
      toast.show(pending.success, "success");
    } catch (e) {
      if (alive.current) toast.show(`Couldn't save ${MCP_FILE}: ${String(e)}`, "error");
    } finally {
      savingRef.current = false;
      if (alive.current) setSaving(false);
    }
  };

  const submit = () => {
    if (!form || load.kind !== "ready") return;
    const servers = mcpServers(load.config);
    const name = form.name.trim();
    const existing = form.oldName !== null ? servers.get(form.oldName) : undefined;
    const { entry, errors } = formToServer(form.form, existing);
    const problems = [...errors, ...validateMcpServer(name, entry)];
    if (name !== form.oldName && servers.has(name)) problems.push(`A server named "${name}" already exists.`);
    if (problems.length) return setForm({ ...form, problems });
    void save(
      {
        config: upsertMcpServer(load.config, name, entry, form.oldName),
        success: form.oldName !== null ? `Updated ${name}` : `Added ${name}`,
      },
      true,
    );
  };

  const help = (
    <p className="ps-help">
      Project-scoped MCP servers, stored in <code>{MCP_FILE}</code> at the project root. This file is read by Claude Code; other CLIs keep
      their own MCP config. Commit it to share servers with your team — but keep secrets out of it (Claude Code expands{" "}
      <code>{"${VAR}"}</code> from your environment).
    </p>
  );

  if (load.kind === "loading")
    return (
      <div className="ps-page">
        {help}
        <div className="ps-shimmer ps-block" role="status" aria-label="Loading MCP servers" />
      </div>
    );
  if (load.kind === "error")
    return (
      <div className="ps-page">
        {help}
        <div className="ps-error" role="alert">
          {load.message}{" "}
          <Button size="sm" onClick={reload}>
            Retry
          </Button>
        </div>
      </div>
    );
  if (load.kind === "blocked") {
    const file = `${project.path.replace(/\/+$/, "")}/${MCP_FILE}`;
    return (
      <div className="ps-page">
        {help}
        <p className="ps-warn" role="alert">
          {MCP_FILE} can't be edited here: {load.reason} Editing is off so Halvex can't overwrite what you wrote by hand — fix it in your
          editor, then reload.
        </p>
        <div className="ps-row">
          <Button icon="code" onClick={() => openInVsCode(file).catch((e) => toast.show(String(e), "error"))}>
            Open in VS Code
          </Button>
          <Button icon="refresh" onClick={reload}>
            Reload
          </Button>
        </div>
      </div>
    );
  }

  const servers = [...mcpServers(load.config)];
  const count = servers.length === 0 ? "No servers" : servers.length === 1 ? "1 server" : `${servers.length} servers`;
  const busy = saving || form !== null;
  return (
    <div className="ps-page">
      {help}
      <div className="ps-row">
        <span className="ps-grow">
          {count}
          {!load.exists && " · the file will be created on first save"}
        </span>
        <Button size="sm" aria-pressed={showRaw} onClick={() => setShowRaw((v) => !v)}>
          {showRaw ? "Hide raw JSON" : "Raw JSON"}
        </Button>
        <Button size="sm" icon="refresh" disabled={busy} onClick={reload}>
          Reload from disk
        </Button>
        <Button
          size="sm"
          variant="primary"
          icon="plus"
          disabled={form !== null}
          onClick={() => setForm({ oldName: null, name: "", form: emptyMcpForm(), problems: [] })}
        >
          Add server
        </Button>
      </div>
      {showRaw && (
        <>
          <pre className="ps-output" tabIndex={0} aria-label="Raw JSON, secrets masked">
            {formatMcpConfig(maskedMcpConfig(load.config))}
          </pre>
          <p className="ps-faint ps-small">
            Read-only. Secret-looking env and header values are masked here; the file keeps the real ones.
          </p>
        </>
      )}
      {form && (
        <McpServerEditor
          oldName={form.oldName}
          name={form.name}
          form={form.form}
          problems={form.problems}
          saving={saving}
          onChange={(name, next) => setForm({ ...form, name, form: next, problems: [] })}
          onSubmit={submit}
          onCancel={() => setForm(null)}
        />
      )}
      {servers.length === 0 && !form && (
        <p className="ps-faint">No MCP servers for this project yet. Add one to give Claude Code extra tools here.</p>
      )}
      <ul className="ps-servers" aria-label="MCP servers">
        {servers.map(([name, entry]) => (
          <ServerRow
            key={name}
            name={name}
            entry={entry}
            busy={busy}
            onEdit={() => setForm({ oldName: name, name, form: serverToForm(entry), problems: [] })}
            onRemove={() => setRemoving(name)}
          />
        ))}
      </ul>
      <ConfirmDialog
        open={removing !== null}
        title="Remove MCP server?"
        body={`${removing ?? ""} will be removed from ${MCP_FILE}. Sessions already running keep it until they restart.`}
        confirmText="Remove"
        danger
        onConfirm={() =>
          removing !== null && void save({ config: removeMcpServer(load.config, removing), success: `Removed ${removing}` }, true)
        }
        onClose={() => setRemoving(null)}
      />
      <ConfirmDialog
        open={overwrite !== null}
        title="The file changed on disk"
        body={`${MCP_FILE} was modified outside Halvex after it was loaded. Overwriting replaces those changes with the servers shown here. Cancel, then Reload, to pick them up instead.`}
        confirmText="Overwrite"
        danger
        onConfirm={() => overwrite && void save(overwrite, false)}
        onClose={() => setOverwrite(null)}
      />
    </div>
  );
}

function pairChips(value: JsonValue | undefined) {
  if (!isJsonObject(value)) return null;
  return [...value].map(([key, v]) => (
    <span key={key} className="ps-chip ps-mono">
      {key}={typeof v === "string" ? (isSecretKey(key) ? maskSecretValue(v) : v) : "(not a string)"}
    </span>
  ));
}

function ServerRow({
  name,
  entry,
  busy,
  onEdit,
  onRemove,
}: {
  name: string;
  entry: JsonValue;
  busy: boolean;
  onEdit(): void;
  onRemove(): void;
}) {
  const kind = mcpServerKind(entry);
  const problems = validateMcpServer(name, entry);
  const obj = isJsonObject(entry) ? entry : null;
  const str = (v: JsonValue | undefined) => (typeof v === "string" ? v : "");
  const args = obj?.get("args");
  const line =
    kind === "http" || kind === "sse"
      ? str(obj?.get("url"))
      : kind === "stdio"
        ? [str(obj?.get("command")), ...(Array.isArray(args) ? args.filter((a): a is string => typeof a === "string") : [])].join(" ")
        : "";
  return (
    <li className="ps-server">
      <div className="ps-row">
        <span className="ps-mono ps-strong">{name}</span>
        <span className="ps-chip">{kind === "invalid" ? "unrecognised" : kind}</span>
        {problems.length > 0 && (
          <span className="ps-chip ps-chip-bad" title={problems.join("\n")}>
            {problems.length} {problems.length === 1 ? "problem" : "problems"}
          </span>
        )}
        <span className="ps-grow" />
        <Button size="sm" disabled={busy || kind === "invalid"} aria-label={`Edit ${name}`} onClick={onEdit}>
          Edit
        </Button>
        <Button size="sm" variant="danger" disabled={busy} aria-label={`Remove ${name}`} onClick={onRemove}>
          Remove
        </Button>
      </div>
      {line && <div className="ps-mono ps-faint ps-small">{line}</div>}
      <div className="ps-row ps-wrap">{pairChips(kind === "stdio" ? obj?.get("env") : obj?.get("headers"))}</div>
    </li>
  );
}
