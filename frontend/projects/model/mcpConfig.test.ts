import { describe, expect, it } from "vitest";
import {
  formatMcpConfig,
  formToServer,
  isSecretKey,
  maskedMcpConfig,
  maskSecretValue,
  mcpServerKind,
  mcpServers,
  parseKeyValueLines,
  parseMcpConfig,
  removeMcpServer,
  serverToForm,
  upsertMcpServer,
  validateMcpServer,
  type McpConfig,
} from "./mcpConfig";
import { parseOrderedJson } from "./orderedJson";

function config(text: string): McpConfig {
  const parsed = parseMcpConfig(text);
  if (!parsed.ok) throw new Error(parsed.error);
  return parsed.config;
}
const entry = (json: string) => parseOrderedJson(json);

describe("parseMcpConfig", () => {
  it.each([
    ["[]", "The top level must be a JSON object."],
    ['"text"', "The top level must be a JSON object."],
    ['{"mcpServers":[]}', '"mcpServers" must be an object of name → server.'],
    ['{"mcpServers":null}', '"mcpServers" must be an object of name → server.'],
  ])("refuses %s", (text, error) => {
    expect(parseMcpConfig(text)).toEqual({ ok: false, error });
  });

  it("reports invalid JSON with the parser's own message", () => {
    const parsed = parseMcpConfig('{"mcpServers": {,}}');
    expect(parsed.ok).toBe(false);
    expect(!parsed.ok && parsed.error).toMatch(/^Not valid JSON: \S/);
  });

  it.each(["", "  \n", "\uFEFF"])("treats the blank text %j as no servers", (text) => {
    expect(formatMcpConfig(config(text))).toBe('{\n  "mcpServers": {}\n}\n');
  });

  it("adds the server list after the members the file already has, which come back unchanged", () => {
    expect(formatMcpConfig(config('\uFEFF{"b":1,"a":{"x":[1,"two",null,true,{}]},"2":[]}'))).toBe(
      '{\n  "b": 1,\n  "a": {\n    "x": [\n      1,\n      "two",\n      null,\n      true,\n      {}\n    ]\n  },\n  "2": [],\n  "mcpServers": {}\n}\n',
    );
  });

  it("writes back a formatted file exactly as read, integer-like names and __proto__ in place", () => {
    const text = JSON.stringify(
      JSON.parse(
        '{"mcpServers":{"x":{"command":"a"},"2":{"command":"b","timeout":1.5e-7},"__proto__":{"url":"u","type":"http"}},"z":"é\\n\\"q\\""}',
      ),
      null,
      2,
    );
    const ordered =
      '{"mcpServers":{"x":{"command":"a"},"2":{"command":"b","timeout":1.5e-7},"__proto__":{"url":"u","type":"http"}},"z":"é\\n\\"q\\""}';
    const out = formatMcpConfig(config(ordered));
    expect([...mcpServers(config(ordered)).keys()]).toEqual(["x", "2", "__proto__"]);
    expect(JSON.parse(out)).toEqual(JSON.parse(text));
    expect(out.indexOf('"x"')).toBeLessThan(out.indexOf('"2"'));
    expect(formatMcpConfig(config(out))).toBe(out);
  });
});

describe("validateMcpServer", () => {
  const shape = 'A server must be an object with a "command", or a "type" of "http" or "sse" with a "url".';
  it.each([
    ["ok", '{"command":"npx","args":["-y"],"env":{"A":"1"}}', []],
    ["bad name!", '{"command":"npx"}', ["Name must be 1–64 characters: letters, digits, _ or -."]],
    ["x".repeat(65), '{"command":"npx"}', ["Name must be 1–64 characters: letters, digits, _ or -."]],
    ["__proto__", '{"command":"npx"}', ['"__proto__" cannot be used as a server name.']],
    ["ws", '{"type":"websocket","url":"ws://x"}', [shape]],
    ["", "[1]", ["Name must be 1–64 characters: letters, digits, _ or -.", shape]],
    [
      "s",
      '{"command":"  ","args":["a",1],"env":{"A":1,"B":"x","C":true}}',
      ["Command is required.", "Arguments must be a list of strings.", "Environment values must be strings (check: A, C)."],
    ],
    ["s", '{"type":"stdio","command":"x","env":[]}', ["Environment must be an object of string values."]],
    ["h", '{"type":"http","url":" https://example.com/mcp "}', []],
    [
      "h",
      '{"type":"sse","url":"ftp://example.com","headers":"x"}',
      ["URL must start with http:// or https://.", "Header must be an object of string values."],
    ],
    [
      "h",
      '{"type":"http","url":"not a url","headers":{"H":2}}',
      ["URL must start with http:// or https://.", "Header values must be strings (check: H)."],
    ],
  ])("%j %s", (name, json, problems) => {
    expect(validateMcpServer(name, entry(json))).toEqual(problems);
  });

  it.each([
    ['{"command":"x"}', "stdio"],
    ['{"type":"stdio"}', "stdio"],
    ['{"type":"http"}', "http"],
    ['{"type":"sse"}', "sse"],
    ['{"type":"websocket"}', "invalid"],
    ['{"type":null}', "invalid"],
    ['"x"', "invalid"],
  ])("%s is %s", (json, kind) => {
    expect(mcpServerKind(entry(json))).toBe(kind);
  });
});

describe("parseKeyValueLines", () => {
  it("keeps values with '=', skips comments and blanks, and lets a later key win", () => {
    const { map, errors } = parseKeyValueLines("FOO=a=b\n#comment\n\n  K = v \r\nFOO=c");
    expect([...map]).toEqual([
      ["FOO", "c"],
      ["K", "v"],
    ]);
    expect(errors).toEqual([]);
  });

  it("names each line that is not KEY=VALUE", () => {
    expect(parseKeyValueLines("BAR\nA=1\n=x\n__proto__=y").errors).toEqual([
      "Line 1: expected KEY=VALUE.",
      "Line 3: expected KEY=VALUE.",
      "Line 4: expected KEY=VALUE.",
    ]);
  });
});

describe("the server form", () => {
  it("switching a command server to HTTP drops the command's keys and keeps the others in place", () => {
    const existing = entry('{"command":"npx","timeout":5,"args":["-y"],"env":{"A":"1"}}');
    const { entry: out, errors } = formToServer(
      { ...serverToForm(existing), kind: "http", url: " https://h/mcp ", pairs: "Authorization=Bearer x" },
      existing,
    );
    expect(errors).toEqual([]);
    expect([...out]).toEqual([
      ["timeout", 5],
      ["type", "http"],
      ["url", "https://h/mcp"],
      ["headers", new Map([["Authorization", "Bearer x"]])],
    ]);
  });

  it("a command form stores env from the pairs and drops type, url and headers", () => {
    const existing = entry('{"type":"sse","url":"https://x","headers":{"A":"b"},"note":"keep"}');
    const { entry: out } = formToServer(
      { kind: "stdio", command: " npx ", args: "-y\n\n @scope/srv \n", url: "", pairs: "FOO=a=b\n#c" },
      existing,
    );
    expect(formatMcpConfig(out)).toBe(
      '{\n  "note": "keep",\n  "command": "npx",\n  "args": [\n    "-y",\n    "@scope/srv"\n  ],\n  "env": {\n    "FOO": "a=b"\n  }\n}\n',
    );
  });

  it("keeps an explicit stdio type, and removes empty args and env", () => {
    const existing = entry('{"type":"stdio","command":"a","args":["x"],"env":{"A":"1"}}');
    const { entry: out, errors } = formToServer({ kind: "stdio", command: "b", args: "", url: "", pairs: "BAR" }, existing);
    expect([...out]).toEqual([
      ["type", "stdio"],
      ["command", "b"],
    ]);
    expect(errors).toEqual(["Line 1: expected KEY=VALUE."]);
  });

  it("reads an entry back into the form, text values only", () => {
    expect(serverToForm(entry('{"command":"npx","args":["-y",3,"pkg"],"env":{"A":"1","B":2}}'))).toEqual({
      kind: "stdio",
      command: "npx",
      args: "-y\npkg",
      url: "",
      pairs: "A=1",
    });
    expect(serverToForm(entry('{"type":"sse","url":"https://x","headers":{"H":"v"}}'))).toMatchObject({
      kind: "sse",
      url: "https://x",
      pairs: "H=v",
    });
  });
});

describe("upsert and remove", () => {
  const three = () => config('{"mcpServers":{"a":{"command":"1"},"b":{"command":"2"},"c":{"command":"3"}}}');
  const names = (c: McpConfig) => [...mcpServers(c).keys()];

  it("a rename keeps the server's place", () => {
    expect(names(upsertMcpServer(three(), "z", entry('{"command":"2"}'), "b"))).toEqual(["a", "z", "c"]);
  });

  it("a new server goes last, and a clash with another name is dropped", () => {
    expect(names(upsertMcpServer(three(), "d", entry("{}")))).toEqual(["a", "b", "c", "d"]);
    expect(names(upsertMcpServer(three(), "c", entry("{}"), "a"))).toEqual(["c", "b"]);
  });

  it("integer-like names keep their order", () => {
    const c = config('{"mcpServers":{"x":{"command":"1"},"2":{"command":"2"}}}');
    expect(names(upsertMcpServer(c, "2", entry('{"command":"n"}'), "2"))).toEqual(["x", "2"]);
  });

  it("remove drops only the named server and leaves the input as it was", () => {
    const c = three();
    expect(names(removeMcpServer(c, "b"))).toEqual(["a", "c"]);
    expect(names(c)).toEqual(["a", "b", "c"]);
  });
});

describe("secrets", () => {
  it.each([
    ["GITHUB_TOKEN", true],
    ["api_key", true],
    ["DB_PASSWORD", true],
    ["Authorization", true],
    ["DATABASE_URL", true],
    ["SENTRY_DSN", true],
    ["MY_AUTH", true],
    ["AUTH_HEADER", true],
    ["GH_PAT", true],
    ["pat", true],
    ["x-auth", true],
    ["PATH", false],
    ["AUTHOR", false],
    ["NODE_ENV", false],
    ["COMPATIBLE", false],
  ])("%s looks secret: %s", (key, secret) => {
    expect(isSecretKey(key)).toBe(secret);
  });

  it.each([
    ["x".repeat(40), "••••xxxx"],
    ["short", "••••"],
    ["12345678", "••••"],
    ["123456789", "••••6789"],
  ])("masks %s as %s", (value, masked) => {
    expect(maskSecretValue(value)).toBe(masked);
  });

  it("masks only secret-looking env and header values, leaving the config itself untouched", () => {
    const c = config(
      `{"mcpServers":{"gh":{"command":"x","env":{"GITHUB_TOKEN":"${"t".repeat(36)}abcd","MODE":"fast","PASSWORD":3}},"w":{"type":"http","url":"https://x","headers":{"Authorization":"Bearer 123456789"}}}}`,
    );
    const shown = formatMcpConfig(maskedMcpConfig(c));
    expect(shown).toContain('"GITHUB_TOKEN": "••••abcd"');
    expect(shown).toContain('"MODE": "fast"');
    expect(shown).toContain('"PASSWORD": 3');
    expect(shown).toContain('"Authorization": "••••6789"');
    expect(formatMcpConfig(c)).toContain(`"GITHUB_TOKEN": "${"t".repeat(36)}abcd"`);
  });
});

describe("parseOrderedJson", () => {
  it("survives nesting deeper than the call stack would", () => {
    const depth = 50_000;
    const value = parseOrderedJson("[".repeat(depth) + "]".repeat(depth));
    let d = 0;
    for (let v: unknown = value; Array.isArray(v) && v.length; v = v[0]) d++;
    expect(d).toBe(depth - 1);
  });

  it("reads strings with escapes and numbers in every form", () => {
    expect(parseOrderedJson('{"k\\"\\\\":["\\u00e9\\\\",-0.5e+2,0,1E3, true ,false,null]}')).toEqual(
      new Map([['k"\\', ["é\\", -50, 0, 1000, true, false, null]]]),
    );
  });
});
