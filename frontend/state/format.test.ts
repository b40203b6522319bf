import { clipName, cutAtWord, folderBaseName, formatAgo, formatDateTime } from "./format";
import { makeId, nowIso } from "./ids";
import { SIDEBAR_SCROLL_KEY, readSeenWhatsNew, readSidebarScroll, writeSeenWhatsNew, writeSidebarScroll } from "./storageKeys";

const NOW = Date.parse("2026-03-10T12:00:00Z");
const ago = (ms: number) => new Date(NOW - ms).toISOString();

describe("formatAgo", () => {
  it.each([
    [ago(44_400), "just now"],
    [ago(90_000), "2m ago"],
    [ago(59.5 * 60_000), "1h ago"],
    [ago(23 * 3_600_000), "23h ago"],
    [ago(36 * 3_600_000), "2d ago"],
    [ago(-60_000), "just now"],
    ["garbage", "—"],
    ["", "—"],
    [null, "—"],
    [undefined, "—"],
  ])("%s → %s", (time, text) => {
    expect(formatAgo(time, NOW)).toBe(text);
  });

  it("shows the date after a week", () => {
    const t = ago(10 * 86_400_000);
    expect(formatAgo(t, NOW)).toBe(new Date(t).toLocaleDateString(undefined, { month: "short", day: "numeric" }));
  });
});

describe("formatDateTime", () => {
  it("writes a medium date with a short time", () => {
    const t = "2026-03-10T12:00:00Z";
    expect(formatDateTime(t)).toBe(new Date(t).toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" }));
    expect(formatDateTime("nope")).toBe("—");
    expect(formatDateTime(undefined)).toBe("—");
  });
});

describe("folderBaseName", () => {
  it.each([
    ["/a/b//", "b"],
    ["C:\\x\\y\\", "y"],
    ["/", "/"],
    ["", ""],
    ["name", "name"],
    ["/home/u/proj", "proj"],
  ])("%j → %j", (path, name) => {
    expect(folderBaseName(path)).toBe(name);
  });
});

describe("ids", () => {
  it("prefixes a UUID", () => {
    expect(makeId("ws")).toMatch(/^ws_[0-9a-f-]{36}$/);
    expect(makeId()).toMatch(/^[0-9a-f-]{36}$/);
    expect(nowIso()).toMatch(/^\d{4}-\d\d-\d\dT/);
  });

  it("falls back to a random base-36 id without crypto.randomUUID", () => {
    Object.defineProperty(crypto, "randomUUID", { value: undefined, configurable: true });
    try {
      const a = makeId("term");
      const b = makeId("term");
      expect(a).toMatch(/^term_[0-9a-z]+$/);
      expect(a).not.toBe(b);
    } finally {
      delete (crypto as unknown as Record<string, unknown>).randomUUID;
    }
  });
});

describe("single-value keys", () => {
  it.each([
    [null, 0],
    ["abc", 0],
    ["-5", 0],
    ["0", 0],
    ["Infinity", 0],
    ["", 0],
    ["120", 120],
  ])("sidebar scroll %j reads %d", (raw, n) => {
    if (raw !== null) localStorage.setItem(SIDEBAR_SCROLL_KEY, raw);
    expect(readSidebarScroll()).toBe(n);
  });

  it("writes whole pixels and remembers the What's-new version", () => {
    writeSidebarScroll(12.6);
    expect(localStorage.getItem(SIDEBAR_SCROLL_KEY)).toBe("13");
    expect(readSeenWhatsNew()).toBeNull();
    writeSeenWhatsNew("0.9.6");
    expect(readSeenWhatsNew()).toBe("0.9.6");
  });

  it("does nothing when storage fails", () => {
    const spy = vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    try {
      expect(readSeenWhatsNew()).toBeNull();
      expect(readSidebarScroll()).toBe(0);
    } finally {
      spy.mockRestore();
    }
  });
});

describe("cutting a name", () => {
  it.each([
    ["fits", "Nightly tidy", 20, "Nightly tidy", "Nightly tidy"],
    ["exactly at the limit", "abcde fghij", 11, "abcde fghij", "abcde fghij"],
    ["cut at a word's end", "Tidy the release notes every night", 20, "Tidy the release", "Tidy the release…"],
    ["a blank just past the limit keeps the whole word", "Tidy the release notes", 16, "Tidy the release", "Tidy the…"],
    ["one long word", "a".repeat(30), 10, "a".repeat(10), `${"a".repeat(9)}…`],
    ["a word end too early is not used", `ab ${"c".repeat(30)}`, 12, `ab ${"c".repeat(9)}`, `ab ${"c".repeat(8)}…`],
    ["punctuation before the cut is dropped", "Fix it, now ship", 9, "Fix it,", "Fix it…"],
  ])("%s", (_case, text, max, cut, clipped) => {
    expect(cutAtWord(text, max)).toBe(cut);
    expect(clipName(text, max)).toBe(clipped);
    expect(clipName(text, max).length).toBeLessThanOrEqual(max);
  });
});
