// The project's MCP server list (.mcp.json): reading it, checking an entry, the edit form and
// writing it back. Everything the editor does not manage (other members of the file, other keys
// of an entry) is kept, in its place.
import { formatOrderedJson, isJsonObject, parseOrderedJson, type JsonObject, type JsonValue } from "./orderedJson";

export const MCP_FILE = ".mcp.json";
const SERVERS = "mcpServers";

export type McpConfig = JsonObject;
export type McpServerKind = "stdio" | "http" | "sse" | "invalid";
export type McpTransport = Exclude<McpServerKind, "invalid">;

export interface McpServerForm {
  kind: McpTransport;
  command: string;
  /** One argument per line. */
  args: string;
  url: string;
  /** KEY=VALUE lines: the environment for stdio, the headers otherwise. */
  pairs: string;
}

export const emptyMcpForm = (): McpServerForm => ({ kind: "stdio", command: "", args: "", url: "", pairs: "" });

export type McpParse = { ok: true; config: McpConfig } | { ok: false; error: string };

export function parseMcpConfig(text: string): McpParse {
  const body = text.replace(/^\uFEFF/, "");
  if (!body.trim()) return { ok: true, config: new Map([[SERVERS, new Map()]]) };
  let doc: JsonValue;
  try {
    doc = parseOrderedJson(body);
  } catch (e) {
    return { ok: false, error: `Not valid JSON: ${e instanceof Error ? e.message : String(e)}` };
  }
  if (!isJsonObject(doc)) return { ok: false, error: "The top level must be a JSON object." };
  if (!doc.has(SERVERS)) doc.set(SERVERS, new Map());
  if (!isJsonObject(doc.get(SERVERS))) return { ok: false, error: `"${SERVERS}" must be an object of name → server.` };
  return { ok: true, config: doc };
}

/** Two-space indented JSON and one line feed. */
export function formatMcpConfig(config: McpConfig): string {
  return `${formatOrderedJson(config)}\n`;
}

export function mcpServers(config: McpConfig): JsonObject {
  const servers = config.get(SERVERS);
  return isJsonObject(servers) ? servers : new Map();
}

export function mcpServerKind(entry: JsonValue | undefined): McpServerKind {
  if (!isJsonObject(entry)) return "invalid";
  if (!entry.has("type")) return "stdio";
  const type = entry.get("type");
  return type === "stdio" || type === "http" || type === "sse" ? type : "invalid";
}

const NAME_RULE = /^[A-Za-z0-9_-]{1,64}$/;

export function isValidServerName(name: string): boolean {
  return NAME_RULE.test(name) && name !== "__proto__";
}

function pairProblems(entry: JsonObject, key: string, word: string): string[] {
  if (!entry.has(key)) return [];
  const pairs = entry.get(key);
  if (!isJsonObject(pairs)) return [`${word} must be an object of string values.`];
  const wrong = [...pairs].filter(([, v]) => typeof v !== "string").map(([k]) => k);
  return wrong.length ? [`${word} values must be strings (check: ${wrong.join(", ")}).`] : [];
}

function isWebUrl(value: JsonValue | undefined): boolean {
  if (typeof value !== "string") return false;
  try {
    const url = new URL(value.trim());
    return url.protocol === "http:" || url.protocol === "https:";
  } catch {
    return false;
  }
}

/** What is wrong with a server entry, in the order the form lists it; empty when nothing is. */
export function validateMcpServer(name: string, entry: JsonValue | undefined): string[] {
  const problems: string[] = [];
  if (!NAME_RULE.test(name)) problems.push("Name must be 1–64 characters: letters, digits, _ or -.");
  else if (name === "__proto__") problems.push('"__proto__" cannot be used as a server name.');
  const kind = mcpServerKind(entry);
  if (kind === "invalid" || !isJsonObject(entry)) {
    problems.push('A server must be an object with a "command", or a "type" of "http" or "sse" with a "url".');
    return problems;
  }
  if (kind === "stdio") {
    const command = entry.get("command");
    if (typeof command !== "string" || !command.trim()) problems.push("Command is required.");
    const args = entry.get("args");
    if (entry.has("args") && !(Array.isArray(args) && args.every((a) => typeof a === "string")))
      problems.push("Arguments must be a list of strings.");
    problems.push(...pairProblems(entry, "env", "Environment"));
  } else {
    if (!isWebUrl(entry.get("url"))) problems.push("URL must start with http:// or https://.");
    problems.push(...pairProblems(entry, "headers", "Header"));
  }
  return problems;
}

/** KEY=VALUE lines; values may hold "=", "#" lines and blank lines are skipped, a later key wins. */
export function parseKeyValueLines(text: string): { map: Map<string, string>; errors: string[] } {
  const map = new Map<string, string>();
  const errors: string[] = [];
  text.split(/\r\n|\n|\r/).forEach((line, i) => {
    const trimmed = line.trim();
    if (!trimmed || trimmed.startsWith("#")) return;
    const cut = line.indexOf("=");
    const key = cut < 0 ? "" : line.slice(0, cut).trim();
    if (!key || key === "__proto__") {
      errors.push(`Line ${i + 1}: expected KEY=VALUE.`);
      return;
    }
    map.set(key, line.slice(cut + 1).trim());
  });
  return { map, errors };
}

function pairLines(value: JsonValue | undefined): string {
  if (!isJsonObject(value)) return "";
  return [...value]
    .filter(([, v]) => typeof v === "string")
    .map(([k, v]) => `${k}=${v as string}`)
    .join("\n");
}

export function serverToForm(entry: JsonValue | undefined): McpServerForm {
  const form = emptyMcpForm();
  if (!isJsonObject(entry)) return form;
  const kind = mcpServerKind(entry);
  if (kind === "http" || kind === "sse") {
    const url = entry.get("url");
    return { ...form, kind, url: typeof url === "string" ? url : "", pairs: pairLines(entry.get("headers")) };
  }
  const command = entry.get("command");
  const args = entry.get("args");
  return {
    ...form,
    command: typeof command === "string" ? command : "",
    args: Array.isArray(args) ? args.filter((a): a is string => typeof a === "string").join("\n") : "",
    pairs: pairLines(entry.get("env")),
  };
}

/** Sets a member, or removes it when `value` is undefined; an existing member keeps its place. */
function put(entry: JsonObject, key: string, value: JsonValue | undefined) {
  if (value === undefined) entry.delete(key);
  else entry.set(key, value);
}

/** The entry the form describes, built over the existing entry so its other keys stay. */
export function formToServer(form: McpServerForm, existing?: JsonValue): { entry: JsonObject; errors: string[] } {
  const entry: JsonObject = isJsonObject(existing) ? new Map(existing) : new Map();
  const { map, errors } = parseKeyValueLines(form.pairs);
  const pairs = map.size ? new Map<string, JsonValue>(map) : undefined;
  if (form.kind === "stdio") {
    entry.delete("url");
    entry.delete("headers");
    if (entry.get("type") !== "stdio") entry.delete("type");
    const args = form.args
      .split(/\r\n|\n|\r/)
      .map((a) => a.trim())
      .filter(Boolean);
    put(entry, "command", form.command.trim());
    put(entry, "args", args.length ? args : undefined);
    put(entry, "env", pairs);
  } else {
    for (const key of ["command", "args", "env"]) entry.delete(key);
    put(entry, "type", form.kind);
    put(entry, "url", form.url.trim());
    put(entry, "headers", pairs);
  }
  return { entry, errors };
}

/** Puts `name` → `entry` where `oldName` (or `name`) was, else at the end; a clash of names is dropped. */
export function upsertMcpServer(config: McpConfig, name: string, entry: JsonValue, oldName?: string | null): McpConfig {
  const servers = mcpServers(config);
  const target = oldName && servers.has(oldName) ? oldName : name;
  const next: JsonObject = new Map();
  let replaced = false;
  for (const [key, value] of servers) {
    if (key === target) {
      next.set(name, entry);
      replaced = true;
    } else if (key !== name) next.set(key, value);
  }
  if (!replaced) next.set(name, entry);
  const out = new Map(config);
  out.set(SERVERS, next);
  return out;
}

export function removeMcpServer(config: McpConfig, name: string): McpConfig {
  const next = new Map(mcpServers(config));
  next.delete(name);
  const out = new Map(config);
  out.set(SERVERS, next);
  return out;
}

const SECRET_PARTS = [
  "key",
  "token",
  "secret",
  "passw",
  "authorization",
  "credential",
  "cookie",
  "dsn",
  "database_url",
  "connection_string",
  "connectionstring",
  "_auth",
  "auth_",
];

/** Whether a variable or header name looks like it holds a credential. */
export function isSecretKey(key: string): boolean {
  const lower = key.toLowerCase();
  return SECRET_PARTS.some((part) => lower.includes(part)) || /_pat\b/.test(lower) || /\b(auth|pat)\b/.test(lower);
}

export function maskSecretValue(value: string): string {
  return value.length <= 8 ? "••••" : `••••${value.slice(-4)}`;
}

/** The config with secret-looking env and header values masked, for showing only. */
export function maskedMcpConfig(config: McpConfig): McpConfig {
  const servers: JsonObject = new Map();
  for (const [name, entry] of mcpServers(config)) {
    if (!isJsonObject(entry)) {
      servers.set(name, entry);
      continue;
    }
    const copy = new Map(entry);
    for (const key of ["env", "headers"]) {
      const pairs = copy.get(key);
      if (!isJsonObject(pairs)) continue;
      copy.set(key, new Map([...pairs].map(([k, v]) => [k, typeof v === "string" && isSecretKey(k) ? maskSecretValue(v) : v])));
    }
    servers.set(name, copy);
  }
  const out = new Map(config);
  out.set(SERVERS, servers);
  return out;
}
