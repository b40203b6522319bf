// One server of the MCP tab: its name, transport, problems, command line or address, and its
// environment or header names with secret-looking values masked.
import { Button } from "../../ui/Button";
import { isSecretKey, maskSecretValue, mcpServerKind, validateMcpServer } from "../model/mcpConfig";
import { isJsonObject, type JsonValue } from "../model/orderedJson";

function pairChips(value: JsonValue | undefined) {
  if (!isJsonObject(value)) return null;
  return [...value].map(([key, v]) => (
    <span key={key} className="ps-chip ps-mono">
      {key}={typeof v === "string" ? (isSecretKey(key) ? maskSecretValue(v) : v) : "(not a string)"}
    </span>
  ));
}

export function ServerRow({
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
