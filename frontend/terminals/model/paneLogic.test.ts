import { LaunchWatch, missingCliNotice, missingCliRetryDelay, normaliseForMatch } from "./launchWatch";
import { InputDeduper, OSC52_MAX_BYTES, osc52Text } from "./inputFilter";
import { PromptTracker } from "./promptTracker";
import { UsageFilter, blankLine, parseUsageLine, type UsageReport } from "./usageFilter";
import { WheelZoom, clickLine, dragLine, narrowFontSize, thumbGeometry } from "./paneSizing";
import { cliById } from "./catalog";

const b64 = (s: string) => btoa(String.fromCharCode(...new TextEncoder().encode(s)));

describe("launch watch", () => {
  it.each([
    ["No conversation found with session ID: 3f2b8c1e-0000", "session-miss"],
    ["\x1b[31mError: Session ID 3f2b is already\r\n in use.\x1b[0m", "session-miss"],
    ["bash: codex: command not found", "missing-cli"],
    ["'codex' is not recognized as an internal or external command", "missing-cli"],
    ["\x1b]0;title\x07Command Not Found", "missing-cli"],
    ["sh: 1: codex: not found", null],
    ["welcome to codex", null],
  ])("%j → %s", (out, outcome) => {
    const w = new LaunchWatch();
    w.reset(0);
    expect(w.feed(out, 100)).toBe(outcome);
  });

  it("matches across chunks and stops after an outcome", () => {
    const w = new LaunchWatch();
    w.reset(0);
    expect(w.feed("bash: codex: comm", 10)).toBeNull();
    expect(w.feed("and not found\r\n", 20)).toBe("missing-cli");
    expect(w.active).toBe(false);
    expect(w.feed("command not found", 30)).toBeNull();
  });

  it("stops after 7 s and looks at the last 4,096 characters only", () => {
    const w = new LaunchWatch();
    w.reset(1_000);
    expect(w.feed("command not", 8_000)).toBeNull();
    expect(w.feed(" found", 8_001)).toBeNull();
    expect(w.active).toBe(false);
    w.reset(0);
    w.feed("command not ", 1);
    expect(w.feed("x".repeat(5_000) + "found", 2)).toBeNull();
  });

  it("normalises escapes, case and white space", () => {
    expect(normaliseForMatch("\x1b[1;31mNo\x1b[0m Conv\x1b]8;;http://x\x1b\\ersation\n")).toBe("noconversation");
    expect(normaliseForMatch("a\x1b]0;unended title")).toBe("a");
  });

  it.each([
    [1, 2_500],
    [2, 8_000],
    [3, null],
  ])("retry after attempt %i: %s", (attempt, delay) => {
    expect(missingCliRetryDelay(attempt)).toBe(delay);
  });

  it("writes the install hint, or the relaunch advice without one", () => {
    expect(missingCliNotice(cliById("codex"))).toBe(
      "\r\n\x1b[33mHalvex:\x1b[0m Codex (`codex`) isn't installed on this machine. Install it with:  npm install -g @openai/codex\r\n",
    );
    expect(missingCliNotice(cliById("grok"))).toBe(
      "\r\n\x1b[33mHalvex:\x1b[0m Grok Build (`grok`) isn't installed on this machine. Install it, then relaunch this pane.\r\n",
    );
  });
});

describe("usage filter", () => {
  const line = "Tokens: 12k sent, 1,204 received. Cost: $0.01 message, $0.02 session.\n";

  it("lifts a usage line and blanks its place", () => {
    const f = new UsageFilter();
    const r = f.push("before\n" + line + "after");
    expect(r.reports).toEqual([{ sent: "12k", received: "1,204", extra: "Cost: $0.01 message, $0.02 session.", raw: line.trim() }]);
    expect(r.text).toBe("before\n" + " ".repeat(line.length - 1) + "\nafter");
    expect(r.holding).toBe(false);
  });

  it("holds a partial usage line until its end arrives", () => {
    const f = new UsageFilter();
    const first = f.push("\r\n  Tokens: 12k sent, ");
    expect(first).toEqual({ text: "\r\n", reports: [], holding: true });
    const second = f.push("3 received.\r\n");
    expect(second.reports[0]).toMatchObject({ sent: "12k", received: "3" });
    expect(second.reports[0].extra).toBeUndefined();
    expect(second.text).toBe(" ".repeat("  Tokens: 12k sent, 3 received.".length) + "\r\n");
  });

  it("writes a held line unchanged when it is flushed", () => {
    const f = new UsageFilter();
    f.push("Tokens: 12k sent, ");
    expect(f.flush()).toBe("Tokens: 12k sent, ");
    expect(f.push("1 received.\n")).toEqual({ text: "1 received.\n", reports: [], holding: false });
  });

  it.each([["Tokens: lots\n"], ["Tokens are cheap, 3 sent, 4 received\n"], ["x Tokens: 1 sent, 2 received.\n"]])(
    "lets %j through unchanged",
    (text) => {
      expect(new UsageFilter().push(text)).toEqual({ text, reports: [], holding: false });
    },
  );

  it("gives the same text and reports however the output is cut into chunks", () => {
    const output =
      "plain\n  \x1b[1mbold\x1b[0m\r\n" + line + "  Tokens: 3 sent, 4 received.\r\n\x1b[2mTokens: 5 sent, 6 received.\x1b[0m\nend\n";
    const whole = new UsageFilter().push(output);
    expect(whole.reports.map((r) => r.sent)).toEqual(["12k", "3", "5"]);
    for (const size of [1, 2, 7, 40]) {
      const f = new UsageFilter();
      let text = "";
      const reports: UsageReport[] = [];
      for (let i = 0; i < output.length; i += size) {
        const r = f.push(output.slice(i, i + size));
        text += r.text;
        reports.push(...r.reports);
      }
      expect(text + f.flush()).toBe(whole.text);
      expect(reports).toEqual(whole.reports);
    }
  });

  const utf8 = (text: string) => new TextEncoder().encode(text);
  it.each([
    ["plain lines", "row 1 xxx\r\nrow 2 é€\r\n", true],
    ["a partial last line", "row 1\r\nrow 2 x", true],
    ["a blank partial last line", "row 1\r\n   ", true],
    ["a usage line", "before\n" + line + "after\n", false],
    ["an escape sequence", "\x1b[1mbold\x1b[0m\r\n", false],
    ["the usage word inside a line", "x Tokens: 1 sent, 2 received.\n", false],
    ["a partial last line that may become a usage line", "row 1\r\n  Tok", false],
    ["the usage word's first letter at the end", "row 1\r\nxyz T", false],
    ["a partial last line after a non-ASCII blank", "row 1\r\n\u00a0Tok", false],
  ])("tells from the bytes alone whether %s pass unchanged", (_, text, passes) => {
    expect(new UsageFilter().passesUnchanged(utf8(text))).toBe(passes);
    // Whatever passes on the bytes is exactly what the text path leaves alone.
    if (passes) expect(new UsageFilter().push(text)).toEqual({ text, reports: [], holding: false });
  });

  it("sends bytes to the text path while it holds a partial line", () => {
    const f = new UsageFilter();
    expect(f.push("  Tokens: 12k sent, ").holding).toBe(true);
    expect(f.passesUnchanged(utf8("plain\n"))).toBe(false);
    f.flush();
    expect(f.passesUnchanged(utf8("plain\n"))).toBe(true);
  });

  it("parses a coloured line and keeps escapes when blanking", () => {
    const coloured = "\x1b[2mTokens: 1.5M sent, 20 k received.\x1b[0m\r\n";
    expect(parseUsageLine(coloured)).toEqual({ sent: "1.5M", received: "20k", raw: "Tokens: 1.5M sent, 20 k received." });
    expect(blankLine(coloured)).toBe("\x1b[2m" + " ".repeat(33) + "\x1b[0m\r\n");
    expect(parseUsageLine("   \r\n")).toBeNull();
  });
});

describe("prompt tracker", () => {
  it.each([
    [["fix the tests\r"], ["fix the tests"]],
    [["abc\r"], []],
    [["/help me now\r"], []],
    [["fix tx", "\x7f", "ests\r"], ["fix tests"]],
    [["junk", "\x15", "real prompt\r"], ["real prompt"]],
    [["junk", "\x03", "real prompt\r"], ["real prompt"]],
    [["junk", "\x1b", "real prompt\r"], ["real prompt"]],
    [["line one", "\x1b\r", "line two\r"], ["line one line two"]],
    [["fix", "\x1b[A", " this bug\r"], ["fix this bug"]],
    [["\x1b[200~pasted\r\ntext\x1b[201~", "\r"], ["pasted text"]],
    [["a\tb   c   d\n"], ["ab c d"]],
    [["x".repeat(300) + "\r"], ["x".repeat(200)]],
    [["one\rtwo words\r"], ["two words"]],
  ])("%j submits %j", (inputs, prompts) => {
    const t = new PromptTracker();
    expect(inputs.flatMap((d) => t.feed(d))).toEqual(prompts);
  });
});

describe("input filters", () => {
  it.each([
    [
      ["hello", "hello"],
      [0, 100],
      [true, false],
    ],
    [
      ["hello", "hello", "hello"],
      [0, 100, 150],
      [true, false, true],
    ],
    [
      ["hello", "hello"],
      [0, 251],
      [true, true],
    ],
    [
      ["a", "a"],
      [0, 10],
      [true, true],
    ],
    [
      ["\x1b[A", "\x1b[A"],
      [0, 10],
      [true, true],
    ],
    [
      ["\x1b[200~x\x1b[201~", "\x1b[200~x\x1b[201~"],
      [0, 10],
      [true, false],
    ],
    [
      ["ab", "cd", "ab"],
      [0, 10, 20],
      [true, true, true],
    ],
  ])("%j at %j passes %j", (data, times, passes) => {
    const d = new InputDeduper();
    expect(data.map((x, i) => d.accept(x, times[i]))).toEqual(passes);
  });

  it.each([
    [`c;${b64("héllo")}`, "héllo"],
    [b64("no selector"), "no selector"],
    ["c;?", null],
    ["c;", null],
    ["c;!!notbase64!!", null],
    [`c;${btoa("\xff\xfe")}`, null],
  ])("OSC 52 %j → %j", (payload, text) => {
    expect(osc52Text(payload)).toBe(text);
  });

  it("refuses clipboard text above 1 MiB", () => {
    const big = "a".repeat(OSC52_MAX_BYTES + 3);
    expect(osc52Text(`c;${btoa(big)}`)).toBeNull();
    expect(osc52Text(`c;${btoa("a".repeat(OSC52_MAX_BYTES))}`)).toHaveLength(OSC52_MAX_BYTES);
  });
});

describe("pane sizing", () => {
  it.each([
    [120, 15, 15, 15],
    [30, 15, 15, 10],
    [40, 15, 15, 12],
    [48, 12, 15, 12],
    [80, 12, 15, 15],
  ])("%i columns at %i px (configured %i) → %i px", (cols, current, configured, size) => {
    expect(narrowFontSize(cols, current, configured)).toBe(size);
  });

  it("zooms one step per 100 px of wheel travel, within 10 to 24", () => {
    const z = new WheelZoom();
    expect(z.onWheel(60, 0, 15)).toBeNull();
    expect(z.onWheel(60, 0, 15)).toBe(14);
    expect(z.onWheel(-3, 1, 14)).toBeNull();
    expect(z.onWheel(-5, 1, 14)).toBe(15);
    expect(new WheelZoom().onWheel(-1, 2, 15)).toBe(16);
    expect(new WheelZoom().onWheel(500, 0, 10)).toBeNull();
    expect(new WheelZoom().onWheel(-2000, 0, 15)).toBe(24);
    expect(new WheelZoom().onWheel(-100, 0, 14.6)).toBe(16);
  });

  it("places the scrollbar thumb and maps drags and clicks to lines", () => {
    expect(thumbGeometry({ viewportY: 0, baseY: 0, rows: 24 })).toBeNull();
    expect(thumbGeometry({ viewportY: 50, baseY: 76, rows: 24 })).toEqual({ top: 0.5, height: 0.24 });
    expect(dragLine(10, 50, 300, 100, 200)).toBe(60);
    expect(dragLine(10, -500, 300, 100, 200)).toBe(0);
    expect(dragLine(10, 5000, 300, 100, 200)).toBe(200);
    expect(clickLine(0.5, { viewportY: 0, baseY: 76, rows: 24 })).toBe(38);
    expect(clickLine(0, { viewportY: 0, baseY: 76, rows: 24 })).toBe(0);
    expect(clickLine(1, { viewportY: 0, baseY: 76, rows: 24 })).toBe(76);
  });
});
