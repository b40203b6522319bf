// A stand-in for the xterm.js widget in component tests (jsdom has no canvas): it records what
// the pane writes and lets the test type, select, resize and send escape sequences.
import type { TerminalWidget } from "../widget";

type Cb<T> = (v: T) => void;

export class FakeTerminal {
  options: Record<string, unknown>;
  cols = 80;
  rows = 24;
  written: string[] = [];
  pasted: string[] = [];
  focusCount = 0;
  cleared = 0;
  disposed = false;
  selection = "";
  buffer = { active: { viewportY: 0, baseY: 0 } };
  scrolledTo: number[] = [];
  private data: Cb<string>[] = [];
  private titles: Cb<string>[] = [];
  private scrolls: Cb<number>[] = [];
  private selections: Cb<void>[] = [];
  private keyHandler: ((e: KeyboardEvent) => boolean) | null = null;
  private osc = new Map<number, (payload: string) => boolean>();
  readonly parser = {
    registerOscHandler: (code: number, fn: (payload: string) => boolean) => {
      this.osc.set(code, fn);
      return { dispose: () => this.osc.delete(code) };
    },
  };

  constructor(options: Record<string, unknown>) {
    this.options = { ...options };
  }

  private on<T>(list: Cb<T>[], cb: Cb<T>) {
    list.push(cb);
    return { dispose: () => list.splice(list.indexOf(cb), 1) };
  }
  onData = (cb: Cb<string>) => this.on(this.data, cb);
  onTitleChange = (cb: Cb<string>) => this.on(this.titles, cb);
  onScroll = (cb: Cb<number>) => this.on(this.scrolls, cb);
  onSelectionChange = (cb: Cb<void>) => this.on(this.selections, cb);
  attachCustomKeyEventHandler(fn: (e: KeyboardEvent) => boolean) {
    this.keyHandler = fn;
  }
  /** While set, write callbacks wait in `untaken` as if the widget were still parsing. */
  holdWrites = false;
  untaken: (() => void)[] = [];
  write(data: string | Uint8Array, cb?: () => void) {
    this.written.push(typeof data === "string" ? data : new TextDecoder().decode(data));
    if (cb && this.holdWrites) this.untaken.push(cb);
    else cb?.();
  }
  paste(text: string) {
    this.pasted.push(text);
    this.type(text.replace(/\r?\n/g, "\r"));
  }
  hasSelection() {
    return this.selection !== "";
  }
  getSelection() {
    return this.selection;
  }
  clearSelection() {
    this.selection = "";
  }
  scrollToBottom() {
    this.buffer.active.viewportY = this.buffer.active.baseY;
  }
  scrollToLine(line: number) {
    this.scrolledTo.push(line);
    this.buffer.active.viewportY = line;
  }
  /** Full redraws asked for (a refit asks for one). */
  refreshed = 0;
  refresh() {
    this.refreshed += 1;
  }
  focus() {
    this.focusCount += 1;
  }
  clear() {
    this.cleared += 1;
  }
  dispose() {
    this.disposed = true;
  }

  // ---- what a test does to the widget ----
  type(data: string) {
    for (const cb of [...this.data]) cb(data);
  }
  setTitle(title: string) {
    for (const cb of [...this.titles]) cb(title);
  }
  select(text: string) {
    this.selection = text;
    for (const cb of [...this.selections]) cb();
  }
  sendOsc(code: number, payload: string): boolean {
    return this.osc.get(code)?.(payload) ?? false;
  }
  key(init: KeyboardEventInit & { type?: string }): boolean {
    const e = new KeyboardEvent(init.type ?? "keydown", { cancelable: true, ...init });
    return this.keyHandler ? this.keyHandler(e) : true;
  }
  get text() {
    return this.written.join("");
  }
}

/** Host width in pixels the fake fit divides among columns (0.6 × font size per column). */
export const fakeLayout = { width: 960, height: 600 };

export const widgets: FakeTerminal[] = [];

export function fakeCreateTerminalWidget(options: Record<string, unknown>): TerminalWidget {
  const term = new FakeTerminal(options);
  widgets.push(term);
  const fit = {
    fit: () => {
      const size = Number(term.options.fontSize) || 15;
      term.cols = Math.max(2, Math.floor(fakeLayout.width / (0.6 * size)));
      term.rows = Math.max(1, Math.floor(fakeLayout.height / (1.25 * size)));
    },
  };
  return { term, fit, webgl: () => false, dispose: () => term.dispose() } as unknown as TerminalWidget;
}
