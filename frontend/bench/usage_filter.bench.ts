// The usage filter sits between every pane's output and its widget, so a flood passes through it
// whole: 16 MiB of plain lines, as `cat` of a log gives, and the same with a usage line per 1,000.
import { bench, describe } from "vitest";
import { UsageFilter } from "../terminals/model/usageFilter";

const CHUNK = 64 * 1024;
function flood(withUsage: boolean): string[] {
  const lines: string[] = [];
  let size = 0;
  for (let i = 0; size < 16 * 1024 * 1024; i += 1) {
    const line = withUsage && i % 1000 === 999 ? "Tokens: 12k sent, 1,204 received.\r\n" : `line ${i} of the flood, some text after it\r\n`;
    lines.push(line);
    size += line.length;
  }
  const all = lines.join("");
  const chunks: string[] = [];
  for (let i = 0; i < all.length; i += CHUNK) chunks.push(all.slice(i, i + CHUNK));
  return chunks;
}

const plain = flood(false);
const mixed = flood(true);
// The pane receives output as UTF-8 bytes.
const utf8 = new TextEncoder();
const plainBytes = plain.map((c) => utf8.encode(c));

describe("usage filter over 16 MiB in 64 KiB chunks", () => {
  bench("plain lines", () => {
    const f = new UsageFilter();
    for (const c of plain) f.push(c);
  });
  bench("a usage line per 1,000", () => {
    const f = new UsageFilter();
    for (const c of mixed) f.push(c);
  });
});

describe("a pane's plain output over 16 MiB in 64 KiB pieces of bytes", () => {
  const decoder = new TextDecoder();
  bench("decoded, then filtered", () => {
    const f = new UsageFilter();
    for (const b of plainBytes) f.push(decoder.decode(b));
  });
  bench("checked on the bytes", () => {
    const f = new UsageFilter();
    for (const b of plainBytes) if (!f.passesUnchanged(b)) f.push(decoder.decode(b));
  });
});
