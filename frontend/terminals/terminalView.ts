// The terminal widget of one pane: creates it, keeps it fitted to its element (with the narrow-pane
// font rule and the Ctrl+wheel zoom), draws the scrollbar, and owns the clipboard gestures. It
// knows nothing of the session behind it: typed text, a pasted image and a new size go out through
// the callbacks it is given.
import { emit } from "../platform/event";
import { copyText, readClipboardKind } from "../ui/clipboard";
import { openOverlayCount } from "../ui/overlay-stack";
import { osc52Text, pasteSafeText } from "./model/inputFilter";
import { WheelZoom, narrowFontSize, thumbGeometry } from "./model/paneSizing";
import type { PaneProps } from "./paneProps";
import { appearanceOptions, widgetOptions } from "./paneOptions";
import { CursorBlink } from "./cursorBlink";
import { DrawCap, FloodMeter, inputFollowerOf, rowRendererOf } from "./drawCap";
import { createTerminalWidget, type TerminalWidget } from "./widget";

export interface ScrollbarGeometry {
  top: number;
  height: number;
}

export interface TerminalViewEvents {
  /** Text typed into the widget (or pasted through it); the promise settles with its write. */
  input(data: string): void | Promise<void>;
  /** The clipboard holds an image: the CLI reads it itself on Ctrl+V. */
  pasteImage(): void;
  /** The widget's size in cells after a fit. */
  resized(cols: number, rows: number): void;
  scrollbar(geometry: ScrollbarGeometry | null): void;
}

const SELECTION_COPY_MS = 120;
/** Output the widget still has to parse from which on the pane counts as flooded. */
const FLOOD_BACKLOG = 256 * 1024;
const ignore = () => {};

export class TerminalView {
  private widget: TerminalWidget | null = null;
  private blink: CursorBlink | null = null;
  private drawCap: DrawCap | null = null;
  /** Output written to the widget that it has not parsed yet (characters or bytes). */
  private unparsed = 0;
  private readonly flood = new FloodMeter();
  private gone = false;
  private selectionTimer: ReturnType<typeof setTimeout> | null = null;
  private scrollFrame = 0;
  /** The scrollbar geometry last reported. */
  private thumb: ScrollbarGeometry | null | undefined = undefined;
  private stickBottom = true;
  private shownOnce = false;
  /** The element's size and the font size the widget was last fitted to. */
  private fittedFor = "";
  private readonly zoom = new WheelZoom();
  /** While a paste runs: the writes its input caused. */
  private pasteWrites: Promise<void>[] | null = null;

  constructor(
    private readonly host: HTMLElement,
    private readonly props: () => PaneProps,
    private readonly events: TerminalViewEvents,
  ) {}

  get term() {
    return this.widget?.term ?? null;
  }

  /** Creates the widget inside the host element and fits it. */
  create(): void {
    const widget = createTerminalWidget(widgetOptions(this.props().fontSize), this.host);
    this.widget = widget;
    this.blink = new CursorBlink(widget.term, this.host);
    const renderer = rowRendererOf(widget.term);
    if (renderer) {
      const flooding = () => this.unparsed >= FLOOD_BACKLOG || this.flood.flooding;
      this.drawCap = new DrawCap(renderer, flooding, inputFollowerOf(widget.term));
    }
    this.wireWidget(widget);
    this.applyNarrowRule();
  }

  /** The widget's size in cells, or null before it exists. */
  size(): { cols: number; rows: number } | null {
    const term = this.widget?.term;
    return term ? { cols: term.cols, rows: term.rows } : null;
  }

  dispose(): void {
    this.gone = true;
    if (this.selectionTimer) clearTimeout(this.selectionTimer);
    if (this.scrollFrame) cancelAnimationFrame(this.scrollFrame);
    this.host.removeEventListener("wheel", this.onWheel, true);
    this.host.removeEventListener("contextmenu", this.onContextMenu);
    this.blink?.dispose();
    this.blink = null;
    this.drawCap?.dispose();
    this.drawCap = null;
    this.widget?.dispose();
    this.widget = null;
  }

  /**
   * Shows session output or a notice; the scrollbar follows and `taken` is called once the widget
   * has processed it.
   */
  write(data: string | Uint8Array, taken?: () => void): void {
    const term = this.widget?.term;
    if (!term) return;
    this.unparsed += data.length;
    this.flood.wrote(data.length);
    term.write(data, () => {
      this.unparsed -= data.length;
      this.scheduleScrollbar();
      taken?.();
    });
  }

  // ---- input, keys and clipboard ------------------------------------------------------------

  private wireWidget(widget: TerminalWidget): void {
    const term = widget.term;
    term.onData((data) => {
      const written = this.events.input(data);
      if (written && this.pasteWrites) this.pasteWrites.push(written);
    });
    term.onTitleChange((title) => this.props().onTitle?.(title));
    term.onScroll(() => {
      const b = term.buffer.active;
      this.stickBottom = b.viewportY >= b.baseY;
      this.scheduleScrollbar();
    });
    term.onSelectionChange(() => {
      if (this.selectionTimer) clearTimeout(this.selectionTimer);
      this.selectionTimer = setTimeout(() => {
        this.selectionTimer = null;
        if (!this.gone && term.hasSelection()) void copyText(term.getSelection());
      }, SELECTION_COPY_MS);
    });
    term.attachCustomKeyEventHandler((e) => this.onKey(e));
    term.parser.registerOscHandler(52, (payload) => {
      const text = osc52Text(payload);
      if (text) void copyText(text);
      return true;
    });
    this.host.addEventListener("wheel", this.onWheel, { capture: true, passive: false });
    this.host.addEventListener("contextmenu", this.onContextMenu);
  }

  private onKey(e: KeyboardEvent): boolean {
    // While an overlay is open, Escape is its key: the widget would otherwise swallow it and the
    // overlay listening on the window would never hear it.
    if (e.key === "Escape" && openOverlayCount() > 0) return false;
    if (e.type !== "keydown" || !e.ctrlKey || e.altKey || e.metaKey) return true;
    const key = e.code === "KeyC" || e.key.toLowerCase() === "c" ? "c" : e.code === "KeyV" || e.key.toLowerCase() === "v" ? "v" : "";
    const term = this.widget?.term;
    if (!term) return true;
    if (key === "c" && (e.shiftKey || term.hasSelection())) {
      e.preventDefault();
      void copyText(term.getSelection());
      term.clearSelection();
      return false;
    }
    if (key === "v") {
      e.preventDefault();
      void this.paste();
      return false;
    }
    return true;
  }

  private onContextMenu = (e: MouseEvent): void => {
    e.preventDefault();
    const term = this.widget?.term;
    if (!term) return;
    if (term.hasSelection()) {
      void copyText(term.getSelection());
      term.clearSelection();
    } else {
      void this.paste();
    }
  };

  /** Pastes the clipboard: text through the widget, an image as Ctrl+V for the CLI to read. */
  async paste(): Promise<void> {
    emit("snip://close").catch(ignore);
    let clip: Awaited<ReturnType<typeof readClipboardKind>>;
    try {
      clip = await readClipboardKind();
    } catch {
      return;
    }
    if (this.gone || !this.widget) return;
    if (clip.kind === "text") {
      const text = pasteSafeText(clip.text);
      if (text) this.widget.term.paste(text);
    } else if (clip.kind === "image") {
      this.events.pasteImage();
    }
  }

  /**
   * Delivers text through the widget's own paste, as Ctrl+V does, and settles once the session
   * has taken it (the widget hands the paste on synchronously).
   */
  pasteText(text: string): Promise<void> {
    const term = this.widget?.term;
    if (!term || this.gone) return Promise.reject(new Error("The terminal is not ready."));
    const writes: Promise<void>[] = [];
    this.pasteWrites = writes;
    try {
      term.paste(pasteSafeText(text));
    } finally {
      this.pasteWrites = null;
    }
    return Promise.all(writes).then(() => undefined);
  }

  private onWheel = (e: WheelEvent): void => {
    if (!e.ctrlKey) return;
    e.preventDefault();
    e.stopPropagation();
    const size = this.zoom.onWheel(e.deltaY, e.deltaMode, this.props().fontSize);
    if (size !== null) this.props().onFontSizeChange?.(size);
  };

  // ---- size ---------------------------------------------------------------------------------

  private applyNarrowRule(): void {
    const w = this.widget;
    if (!w) return;
    w.fit.fit();
    const current = w.term.options.fontSize ?? this.props().fontSize;
    const next = narrowFontSize(w.term.cols, current, this.props().fontSize);
    if (next !== current) {
      w.term.options.fontSize = next;
      w.fit.fit();
    }
  }

  /** Fits the widget to its element, keeping the view at the bottom or where it was. */
  refit(scrollToBottom = false): void {
    const term = this.widget?.term;
    if (!term || this.gone) return;
    try {
      const b = term.buffer.active;
      const atBottom = scrollToBottom || this.stickBottom || b.viewportY >= b.baseY;
      const fromBottom = b.baseY - b.viewportY;
      this.fittedFor = this.fitKey();
      this.applyNarrowRule();
      if (atBottom) {
        term.scrollToBottom();
        this.stickBottom = true;
      } else {
        term.scrollToLine(Math.max(0, term.buffer.active.baseY - fromBottom));
      }
      this.events.resized(term.cols, term.rows);
      term.refresh(0, term.rows - 1);
      this.scheduleScrollbar();
    } catch {
      // A refit of a widget that is being laid out again is retried by the next trigger.
    }
  }

  private fitKey(): string {
    return `${this.host.clientWidth}x${this.host.clientHeight}@${this.props().fontSize}`;
  }

  /**
   * The pane came into view: refit on the next frame, to the bottom the first time. Later, only
   * when its size or font size changed while it was hidden: the widget kept drawing its output
   * meanwhile, and a refit redraws every row, which delays the frame that shows the board again.
   */
  shown(): void {
    const first = !this.shownOnce;
    this.shownOnce = true;
    requestAnimationFrame(() => {
      if (first || this.fitKey() !== this.fittedFor) this.refit(first);
    });
  }

  themeChanged(): void {
    const term = this.widget?.term;
    if (!term) return;
    const options = appearanceOptions();
    for (const [k, v] of Object.entries(options)) (term.options as Record<string, unknown>)[k] = v;
    this.refit();
  }

  fontSizeChanged(): void {
    const term = this.widget?.term;
    if (!term) return;
    term.options.fontSize = this.props().fontSize;
    this.refit();
  }

  // ---- scrollbar ----------------------------------------------------------------------------

  private scheduleScrollbar(): void {
    if (this.scrollFrame || this.gone) return;
    this.scrollFrame = requestAnimationFrame(() => {
      this.scrollFrame = 0;
      const term = this.widget?.term;
      if (!term) return;
      const b = term.buffer.active;
      const thumb = thumbGeometry({ viewportY: b.viewportY, baseY: b.baseY, rows: term.rows });
      // A flood with its scrollback full asks at every frame and mostly finds the thumb where it was.
      const last = this.thumb;
      if (last === thumb || (last && thumb && last.top === thumb.top && last.height === thumb.height)) return;
      this.thumb = thumb;
      this.events.scrollbar(thumb);
    });
  }

  scrollToLine(line: number): void {
    this.widget?.term.scrollToLine(line);
  }

  scrollState(): { viewportY: number; baseY: number; rows: number } | null {
    const term = this.widget?.term;
    if (!term) return null;
    return { viewportY: term.buffer.active.viewportY, baseY: term.buffer.active.baseY, rows: term.rows };
  }

  clear(): void {
    this.widget?.term.clear();
  }

  focus(): void {
    this.widget?.term.focus();
  }
}
