// The parser of the small markdown dialect that coding agents and release notes write. It turns
// text into a tree of plain records; the renderer builds elements from them, so no input can ever
// become markup. Every pattern here is linear in its input: the text is often a model's output.

export type Inline =
  | { kind: "text"; text: string }
  | { kind: "code"; text: string }
  | { kind: "bold"; text: string }
  | { kind: "italic"; text: string }
  | { kind: "mention"; text: string };

export type Align = "left" | "center" | "right" | null;

export type Block =
  | { kind: "code"; text: string }
  | { kind: "rule" }
  | { kind: "heading"; level: number; content: Inline[] }
  | { kind: "table"; header: Inline[][]; align: Align[]; rows: Inline[][][] }
  | { kind: "list"; ordered: boolean; items: Inline[][] }
  | { kind: "paragraph"; content: Inline[] };

const escapePattern = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

function inlinePattern(mentions?: readonly string[]): RegExp {
  const names = (mentions ?? [])
    .map((n) => n.trim())
    .filter((n) => n !== "")
    .sort((a, b) => b.length - a.length)
    .map(escapePattern);
  const mention = names.length > 0 ? `|@(?:${names.join("|")})` : "";
  return new RegExp("`[^`]+`|\\*\\*[^*]+\\*\\*|\\*[^*\\n]+\\*" + mention, "g");
}

function inlineWith(text: string, pattern: RegExp): Inline[] {
  const out: Inline[] = [];
  let plainFrom = 0;
  pattern.lastIndex = 0;
  for (let m = pattern.exec(text); m; m = pattern.exec(text)) {
    if (m.index > plainFrom) out.push({ kind: "text", text: text.slice(plainFrom, m.index) });
    const token = m[0];
    if (token.startsWith("`")) out.push({ kind: "code", text: token.slice(1, -1) });
    else if (token.startsWith("**")) out.push({ kind: "bold", text: token.slice(2, -2) });
    else if (token.startsWith("*")) out.push({ kind: "italic", text: token.slice(1, -1) });
    else out.push({ kind: "mention", text: token });
    plainFrom = m.index + token.length;
  }
  if (plainFrom < text.length) out.push({ kind: "text", text: text.slice(plainFrom) });
  return out;
}

/** The inline pass alone: code spans, bold, italic and mentions, none nested in another. */
export function formatInline(text: string, mentions?: readonly string[]): Inline[] {
  return inlineWith(text, inlinePattern(mentions));
}

/** Removes trailing blanks and tabs without a backtracking pattern (a long run of blanks is cheap). */
function trimEndBlanks(line: string): string {
  let end = line.length;
  while (end > 0 && (line[end - 1] === " " || line[end - 1] === "\t")) end--;
  return end === line.length ? line : line.slice(0, end);
}

const HEADING_LINE = /^#{1,6}[ \t]/;
const BOLD_ONLY_LINE = /^\*\*[^*]+\*\*:?[ \t]*$/;

/** Line endings, blank lines before headings and run-together bold headings, as agents write them. */
export function normalizeMarkdown(input: string): string {
  const lines = input.replace(/\r\n/g, "\n").split("\n").map(trimEndBlanks);
  const spaced: string[] = [];
  lines.forEach((line, i) => {
    const previous = spaced.length > 0 ? spaced[spaced.length - 1] : "";
    const isHeading = HEADING_LINE.test(line);
    const isBoldHeading = BOLD_ONLY_LINE.test(line) && i < lines.length - 1;
    if ((isHeading || isBoldHeading) && previous !== "") spaced.push("");
    spaced.push(line);
  });
  return (
    spaced
      .join("\n")
      // A sentence ended inside bold, then a new sentence: the bold part is a heading of its own.
      .replace(/([.!?]\*\*)[ \t\n]+(?=[A-Z])/g, "$1\n\n")
      .replace(/([.!?])[ \t\n]+(?=\*\*)/g, "$1\n\n")
      .replace(/;[ \t\n]+(?=\*\*)/g, "\n\n")
      // The look-behind starts the match only at the beginning of a run of white space, which
      // keeps a long run from being rescanned at every position.
      .replace(/(?<![ \t\n])[ \t\n]+—[ \t\n]+(?=\*\*)/g, "\n\n")
      .replace(/\n{3,}/g, "\n\n")
      .trim()
  );
}

const RULE = /^(?:-{3,}|\*{3,}|_{3,})[ \t]*$/;
const HEADING = /^(#{1,6})[ \t]+(.*)$/;
const BOLD_LINE = /^[ \t]*\*\*([^*]+)\*\*:?[ \t]*$/;
const LIST_ITEM = /^[ \t]*(?:([-*+])|(\d+)[.)])[ \t]+/;
const SEPARATOR_CELL = /^[ \t]*:?-+:?[ \t]*$/;

function outerCells(line: string): string[] {
  let body = line.trim();
  if (body.startsWith("|")) body = body.slice(1);
  if (body.endsWith("|") && !body.endsWith("\\|")) body = body.slice(0, -1);
  return body.split(/(?<!\\)\|/);
}

function isSeparatorRow(line: string): boolean {
  if (!line.includes("-")) return false;
  const cells = outerCells(line);
  return cells.length >= 2 && cells.every((c) => SEPARATOR_CELL.test(c));
}

function alignOf(cell: string): Align {
  const c = cell.trim();
  const left = c.startsWith(":");
  const right = c.endsWith(":");
  if (left && right) return "center";
  if (right) return "right";
  if (left) return "left";
  return null;
}

function startsBlock(line: string): boolean {
  return (
    line.trim() === "" || HEADING.test(line) || BOLD_LINE.test(line) || LIST_ITEM.test(line) || RULE.test(line) || isSeparatorRow(line)
  );
}

function parseTextBlocks(text: string, pattern: RegExp, out: Block[]): void {
  const inline = (s: string) => inlineWith(s, pattern);
  const cells = (line: string) => outerCells(line).map((c) => inline(c.replace(/\\\|/g, "|").trim()));
  const lines = text.split("\n");
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    if (line.trim() === "") {
      i++;
      continue;
    }
    if (RULE.test(line)) {
      out.push({ kind: "rule" });
      i++;
      continue;
    }
    const heading = HEADING.exec(line);
    if (heading) {
      out.push({ kind: "heading", level: heading[1].length, content: inline(heading[2].trim()) });
      i++;
      continue;
    }
    const bold = BOLD_LINE.exec(line);
    if (bold) {
      out.push({ kind: "heading", level: 3, content: inline(bold[1]) });
      i++;
      continue;
    }
    if (line.includes("|") && i + 1 < lines.length && isSeparatorRow(lines[i + 1])) {
      const header = cells(line);
      const align = outerCells(lines[i + 1])
        .slice(0, header.length)
        .map(alignOf);
      while (align.length < header.length) align.push(null);
      i += 2;
      const rows: Inline[][][] = [];
      while (i < lines.length) {
        const row = lines[i];
        if (!row.includes("|") || row.trim() === "" || isSeparatorRow(row) || RULE.test(row)) break;
        const parsed = cells(row).slice(0, header.length);
        while (parsed.length < header.length) parsed.push([]);
        rows.push(parsed);
        i++;
      }
      out.push({ kind: "table", header, align, rows });
      continue;
    }
    const first = LIST_ITEM.exec(line);
    if (first) {
      const items: Inline[][] = [];
      while (i < lines.length) {
        const marker = LIST_ITEM.exec(lines[i]);
        if (!marker) break;
        const parts = [lines[i].slice(marker[0].length).trim()];
        i++;
        while (i < lines.length && !startsBlock(lines[i])) parts.push(lines[i++].trim());
        items.push(inline(parts.join(" ")));
      }
      out.push({ kind: "list", ordered: first[2] !== undefined, items });
      continue;
    }
    const parts = [line];
    i++;
    while (i < lines.length && !startsBlock(lines[i])) parts.push(lines[i++]);
    out.push({ kind: "paragraph", content: inline(parts.join("\n")) });
  }
}

const LANGUAGE_TAG = /^[A-Za-z0-9_+-]*\n/;

/** The blocks of a text, in the order they occur. */
export function parseMarkdown(text: string, mentions?: readonly string[]): Block[] {
  const pieces = normalizeMarkdown(text).split("```");
  const out: Block[] = [];
  const pattern = inlinePattern(mentions);
  pieces.forEach((piece, index) => {
    if (index % 2 === 0) {
      parseTextBlocks(piece, pattern, out);
      return;
    }
    let code = piece.replace(LANGUAGE_TAG, "");
    if (code.endsWith("\n")) code = code.slice(0, -1);
    out.push({ kind: "code", text: code });
  });
  return out;
}
