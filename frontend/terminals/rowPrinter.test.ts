import { Terminal } from "@xterm/xterm";
import { version as bundledVersion } from "@xterm/xterm/package.json";
import { installRowPrinter, MIRRORED_VERSION } from "./rowPrinter";

interface Internals {
  _core: {
    _inputHandler: { onA11yChar(listener: (text: string) => void): void; print: unknown };
    _oscLinkService: { _dataByLinkId: Map<number, { lines?: { line: number }[] }> };
  };
}
const internals = (term: Terminal) => term as unknown as Internals;

const written = (term: Terminal, data: string) => new Promise<void>((resolve) => term.write(data, resolve));

/** Everything printing decides: each cell of each row (scrollback included), the cursor and links. */
async function printed(
  chunks: string[],
  { cols = 8, rows = 4, rowPrinter = false, screenReaderMode = false, unicode = (_: Terminal) => {} } = {},
) {
  const term = new Terminal({ cols, rows, scrollback: 40, allowProposedApi: true, screenReaderMode });
  unicode(term);
  if (rowPrinter) expect(installRowPrinter(term)).toBe(true);
  const announced: string[] = [];
  internals(term)._core._inputHandler.onA11yChar((text) => announced.push(text));
  for (const chunk of chunks) await written(term, chunk);
  const buffer = term.buffer.active;
  const lines = [];
  for (let y = 0; y < buffer.length; y++) {
    const line = buffer.getLine(y)!;
    const cells = [];
    for (let x = 0; x < cols; x++) {
      const c = line.getCell(x)!;
      cells.push(`${c.getChars()}|${c.getWidth()}|${c.getFgColor()}|${c.getBgColor()}|${c.isBold()}`);
    }
    lines.push({ wrapped: line.isWrapped, cells: cells.join(" ") });
  }
  const links = [...internals(term)._core._oscLinkService._dataByLinkId.values()].map((e) => e.lines?.map((m) => m.line));
  const state = { buffer: buffer.type, x: buffer.cursorX, y: buffer.cursorY, base: buffer.baseY, lines, links, announced };
  term.dispose();
  return state;
}

const long = "The quick brown fox jumps over the lazy dog";

describe("printing a row at a time", () => {
  it.each([
    { name: "text past the width, wrapping several times", chunks: [long, "\r\n", long.slice(0, 8), "\r\nend"] },
    { name: "a row filled exactly, the next character in a later write", chunks: ["12345678", "9", "\r\n", "abcdefgh", "\r\nx"] },
    { name: "wide characters that do not fit at the row's end", chunks: ["abcdefg中文字", "\r\n", "abcdef😀😀x"] },
    {
      name: "combining marks, mid-row and after the row's last cell",
      chunks: ["e\u0301 ", "abcdefgh\u0301i", "\r\n", "abcdef中\u0301\u0302x"],
    },
    { name: "insert mode, wide characters shifted to the edge", chunks: ["abcde中", "\r", "\x1b[4h", "xy", "中z", long, "\x1b[4l"] },
    { name: "writing over either half of a wide character", chunks: ["ab中文cd", "\x1b[4G", "x", "\x1b[5G", "y", "\x1b[1G", "z"] },
    { name: "wraparound off", chunks: ["\x1b[?7l", "abcdefghijk中", "\r\n", "abcdefg中", "\x1b[?7h", "abcdefghij"] },
    { name: "the line-drawing character set", chunks: ["\x1b(0", "lqqqqqqqqqqk", "\x1b(B", "qq"] },
    { name: "a scroll region, wrapping at its bottom", chunks: ["top\r\n", "\x1b[2;3r", "\x1b[3;1H", long, "\x1b[r", "\x1b[4;1Hlast row"] },
    { name: "colours and attributes across a wrap", chunks: ["\x1b[1;31;44m", long, "\x1b[0m", " plain"] },
    { name: "the alternate screen", chunks: ["main", "\x1b[?1049h", long, long, "\x1b[?1049l", "back"] },
    {
      name: "a hyperlink whose last character starts a row",
      chunks: ["\x1b]8;id=b;https://example.com\x07", "abcdefghi", "\x1b]8;;\x07", "j"],
    },
    { name: "hyperlinks with an id over wrapped rows", chunks: ["\x1b]8;id=a;https://example.com\x07", long, "\x1b]8;;\x07", " after"] },
  ])("writes the same cells as xterm.js's own print: $name", async ({ chunks }) => {
    expect(await printed(chunks, { rowPrinter: true })).toEqual(await printed(chunks));
  });

  it("widens a character at the row's end the way a grapheme-aware width table does", async () => {
    // Widths as the grapheme add-on gives them: a variation selector makes the character before it
    // two cells wide, so a character in the row's last cell moves to the next row with it.
    const widths = (term: Terminal) => {
      const width = (cp: number) => (cp === 0x301 || cp === 0xfe0f ? 0 : (cp >= 0x4e00 && cp <= 0x9fff) || cp >= 0x1f300 ? 2 : 1);
      term.unicode.register({
        version: "graphemes-like",
        wcwidth: width,
        charProperties(cp: number, preceding: number) {
          const before = (preceding >> 1) & 3;
          const joins = width(cp) === 0 && before > 0;
          const w = joins && cp === 0xfe0f ? 2 : joins ? before : width(cp);
          return (w << 1) | (joins ? 1 : 0);
        },
      });
      term.unicode.activeVersion = "graphemes-like";
    };
    const chunks = ["abcdefg", "\u2764\ufe0f", "x", "\r\n", "abcdefgh", "\u2764\ufe0fy"];
    const own = await printed(chunks, { unicode: widths });
    expect(own.lines[1].cells.startsWith("\u2764\ufe0f|2")).toBe(true);
    expect(await printed(chunks, { unicode: widths, rowPrinter: true })).toEqual(own);
  });

  it("announces the same characters to a screen reader, wrapped or not", async () => {
    const chunks = [long, "\r\n", "abcdefg中x😀", "\u0301"];
    const own = await printed(chunks, { screenReaderMode: true });
    expect(own.announced.join("")).toContain("中x😀");
    expect(await printed(chunks, { rowPrinter: true, screenReaderMode: true })).toEqual(own);
  });

  it("writes the same cells on mixed input cut at random places", async () => {
    const pieces = [
      "abc",
      "中",
      "😀",
      "e\u0301",
      "\u0301",
      " ",
      "\r\n",
      "\x1b[31m",
      "\x1b[0m",
      "\x1b[4h",
      "\x1b[4l",
      "\x1b[?7l",
      "\x1b[?7h",
      "\x1b(0q\x1b(B",
      "\x1b[2;4r",
      "\x1b[r",
      "\x1b[5;6H",
      "\b\b",
      "\t",
      long,
    ];
    // A fixed generator, so that a failure shows the same input again.
    let seed = 7;
    const next = (n: number) => {
      seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
      return (seed >>> 8) % n;
    };
    for (let round = 0; round < 12; round++) {
      let text = "";
      for (let i = 0; i < 60; i++) text += pieces[next(pieces.length)];
      const chunks: string[] = [];
      for (let at = 0; at < text.length;) {
        const size = 1 + next(12);
        chunks.push(text.slice(at, at + size));
        at += size;
      }
      const options = { cols: 5 + next(6), rows: 3 + next(4) };
      expect(await printed(chunks, { ...options, rowPrinter: true })).toEqual(await printed(chunks, options));
    }
  });

  // The row printer mirrors this code of xterm.js 5.5.0's print (its length and 32-bit FNV-1a
  // digest). A new xterm.js changes it: compare the new print with the row printer, then move
  // both this and the mirrored version.
  it("mirrors the print of the xterm.js in use", () => {
    const term = new Terminal({ cols: 8, rows: 4 });
    const source = String(internals(term)._core._inputHandler.print);
    let digest = 0x811c9dc5;
    for (let i = 0; i < source.length; i++) digest = Math.imul(digest ^ source.charCodeAt(i), 0x01000193);
    expect({ length: source.length, digest: (digest >>> 0).toString(16) }).toEqual({ length: 2406, digest: "610dd372" });
    expect(bundledVersion).toBe(MIRRORED_VERSION);
    term.dispose();
  });

  it("takes over print only on the xterm.js it was written from", () => {
    const term = new Terminal({ cols: 8, rows: 4 });
    const handler = internals(term)._core._inputHandler;
    const own = handler.print;
    expect(installRowPrinter(term, "5.6.0")).toBe(false);
    expect(handler.print).toBe(own);
    expect(installRowPrinter(term)).toBe(true);
    expect(handler.print).not.toBe(own);
    term.dispose();
    expect(installRowPrinter({} as Terminal)).toBe(false);
  });
});
