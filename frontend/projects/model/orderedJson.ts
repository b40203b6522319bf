// JSON read and written with every object's members in file order. Plain objects put integer-like
// keys ("2", "10") first and turn a "__proto__" member into a prototype change; a file the user
// wrote by hand must come back with its members where they were, so objects here are Maps.

export type JsonValue = null | boolean | number | string | JsonValue[] | JsonObject;
export type JsonObject = Map<string, JsonValue>;

export function isJsonObject(value: unknown): value is JsonObject {
  return value instanceof Map;
}

const WHITE = new Set([" ", "\t", "\n", "\r"]);
const LITERALS: [string, JsonValue][] = [
  ["true", true],
  ["false", false],
  ["null", null],
];
const NUMBER = /-?(?:0|[1-9]\d*)(?:\.\d+)?(?:[eE][+-]?\d+)?/y;

/**
 * Parses JSON text. The text is checked with the engine's own parser first, so a malformed text
 * fails with the engine's message and the walk below only ever sees valid JSON.
 */
export function parseOrderedJson(text: string): JsonValue {
  JSON.parse(text);
  let at = 0;
  const skip = () => {
    while (at < text.length && WHITE.has(text[at])) at++;
  };
  const readString = (): string => {
    const start = at;
    at++;
    while (text[at] !== '"') at += text[at] === "\\" ? 2 : 1;
    at++;
    return JSON.parse(text.slice(start, at)) as string;
  };
  // An explicit stack instead of recursion, so deep nesting cannot exhaust the call stack.
  type Frame = { container: JsonValue[] | JsonObject; key: string | null };
  const stack: Frame[] = [];
  let result: JsonValue = null;
  const place = (value: JsonValue): boolean => {
    const top = stack[stack.length - 1];
    if (!top) {
      result = value;
      return false;
    }
    if (Array.isArray(top.container)) top.container.push(value);
    else {
      top.container.set(top.key!, value);
      top.key = null;
    }
    return true;
  };
  for (;;) {
    skip();
    const top = stack[stack.length - 1];
    if (top && !Array.isArray(top.container) && top.key === null) {
      // Inside an object, before a member: its key, or the end.
      if (text[at] === "}") {
        at++;
        stack.pop();
        if (!place(top.container)) return result;
        continue;
      }
      if (text[at] === ",") {
        at++;
        skip();
      }
      top.key = readString();
      skip();
      at++; // ":"
      continue;
    }
    if (top && Array.isArray(top.container)) {
      if (text[at] === "]") {
        at++;
        stack.pop();
        if (!place(top.container)) return result;
        continue;
      }
      if (text[at] === ",") {
        at++;
        skip();
      }
    }
    const c = text[at];
    let value: JsonValue;
    if (c === "{") {
      at++;
      stack.push({ container: new Map(), key: null });
      continue;
    }
    if (c === "[") {
      at++;
      stack.push({ container: [], key: null });
      continue;
    }
    const literal = LITERALS.find(([word]) => text.startsWith(word, at));
    if (c === '"') value = readString();
    else if (literal) {
      value = literal[1];
      at += literal[0].length;
    } else {
      NUMBER.lastIndex = at;
      const m = NUMBER.exec(text)!;
      value = Number(m[0]);
      at += m[0].length;
    }
    if (!place(value)) return result;
  }
}

/** The text JSON.stringify(value, null, 2) would give, with members in Map order. */
export function formatOrderedJson(value: JsonValue, indent = ""): string {
  if (value === null || typeof value !== "object") return JSON.stringify(value) ?? "null";
  const inner = indent + "  ";
  if (Array.isArray(value)) {
    if (value.length === 0) return "[]";
    return `[\n${value.map((v) => inner + formatOrderedJson(v, inner)).join(",\n")}\n${indent}]`;
  }
  if (value.size === 0) return "{}";
  const members = [...value].map(([k, v]) => `${inner}${JSON.stringify(k)}: ${formatOrderedJson(v, inner)}`);
  return `{\n${members.join(",\n")}\n${indent}}`;
}
