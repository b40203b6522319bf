import { Terminal } from "@xterm/xterm";
import { BLINK_REST_MS, CursorBlink } from "./cursorBlink";

let host: HTMLElement;
let term: Terminal;

beforeEach(() => {
  vi.useFakeTimers();
  host = document.createElement("div");
  document.body.append(host);
  term = new Terminal({ cursorBlink: true, allowProposedApi: true });
  term.open(host);
});

afterEach(() => {
  term.dispose();
  host.remove();
  vi.useRealTimers();
});

describe("cursor blink", () => {
  it("rests, steady, after a quiet spell; typing and focus make it blink again", () => {
    const blink = new CursorBlink(term, host);
    vi.advanceTimersByTime(BLINK_REST_MS - 1);
    expect(term.options.cursorBlink).toBe(true);
    vi.advanceTimersByTime(1);
    expect(term.options.cursorBlink).toBe(false);

    term.input("ls", true);
    expect(term.options.cursorBlink).toBe(true);
    // Each key starts the quiet spell over.
    vi.advanceTimersByTime(BLINK_REST_MS - 1);
    term.input("\r", true);
    vi.advanceTimersByTime(BLINK_REST_MS - 1);
    expect(term.options.cursorBlink).toBe(true);
    vi.advanceTimersByTime(1);
    expect(term.options.cursorBlink).toBe(false);

    term.textarea!.dispatchEvent(new FocusEvent("focusin", { bubbles: true }));
    expect(term.options.cursorBlink).toBe(true);
    blink.dispose();
  });

  it("leaves the widget alone once disposed", () => {
    const blink = new CursorBlink(term, host);
    blink.dispose();
    vi.advanceTimersByTime(BLINK_REST_MS * 2);
    expect(term.options.cursorBlink).toBe(true);
    term.options.cursorBlink = false;
    term.input("x", true);
    host.dispatchEvent(new FocusEvent("focusin", { bubbles: true }));
    expect(term.options.cursorBlink).toBe(false);
  });
});
