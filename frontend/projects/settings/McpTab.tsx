// The project's MCP servers (.mcp.json) edited through a form. The file is rewritten as formatted
// JSON keeping everything the form does not manage; a file that cannot be read back faithfully
// (not text, cut short, not valid JSON) is shown read-only and never overwritten from here.
import { openInVsCode } from "../../shell/commands";
import type { Project } from "../../state/types";
import { Button } from "../../ui/Button";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { useToast } from "../../ui/toasts";
import { emptyMcpForm, formatMcpConfig, maskedMcpConfig, MCP_FILE, mcpServers, removeMcpServer, serverToForm } from "../model/mcpConfig";
import { McpServerEditor } from "./McpServerEditor";
import { ServerRow } from "./McpServerRow";
import { useMcpFile } from "./useMcpFile";

export interface McpTabProps {
  project: Project;
  onOverlay(open: boolean): void;
}

export function McpTab(props: McpTabProps) {
  return <McpEditor key={props.project.id} {...props} />;
}

function McpEditor({ project, onOverlay }: McpTabProps) {
  const toast = useToast();
  const { load, reload, showRaw, setShowRaw, form, setForm, saving, removing, setRemoving, overwrite, setOverwrite, save, submit } =
    useMcpFile(project, onOverlay);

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
