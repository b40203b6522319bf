// A pane that output floods is drawn five times a second instead of at every animation frame.
// Without a GPU each draw of the widget's canvas is rasterised and composited in software, and
// while the page drew a flooding pane 30 times a second the widget parsed at half the speed it has
// when nothing draws it; at a dozen draws a second a 64 MiB flood still took 10-20 % longer than at
// five. Five still shows the output moving (xterm.js alone, busy parsing, draws about twice a
// second); a pane that is not flooded (typing, a prompt) draws at every frame as before.
//
// The widget also moves its hidden input element to the cursor after every piece it parses, and
// any change to the page makes WebKit composite a whole new frame: without a GPU that costs some
// 25 ms of the software rasteriser's time whatever changed, so a flood that moved the input
// element between draws had the page composite 30 frames a second for a pane drawn at 12. While
// flooded, the move waits for the pane's next draw and lands in the same frame.

/** The part of the widget's renderer the cap steers: its draw of a range of rows, and its request to draw them. */
export interface RowRenderer {
  _renderRows(start: number, end: number): void;
  refreshRows(start: number, end: number): void;
}

/** The widget's move of its hidden input element (where an input method shows) to the cursor. */
export interface InputFollower {
  _syncTextArea(): void;
}

export const FLOOD_FRAME_MS = 200;
/**
 * Output this fast counts as a flood even when the widget keeps up with it: 64 KiB within 100 ms,
 * some 1,600 lines of 40 characters, far more than anyone reads while it scrolls past.
 */
export const FLOOD_BURST = 64 * 1024;
export const FLOOD_WINDOW_MS = 100;

/** Tells a flood by the rate output comes at; it stays one until a window passes below the rate. */
export class FloodMeter {
  private windowStart = -Infinity;
  private inWindow = 0;
  private until = -Infinity;

  constructor(private readonly now: () => number = () => performance.now()) {}

  wrote(length: number): void {
    const now = this.now();
    if (now - this.windowStart >= FLOOD_WINDOW_MS) {
      this.windowStart = now;
      this.inWindow = 0;
    }
    this.inWindow += length;
    if (this.inWindow >= FLOOD_BURST) this.until = now + FLOOD_WINDOW_MS;
  }

  get flooding(): boolean {
    return this.now() < this.until;
  }
}

export class DrawCap {
  private lastDraw = -Infinity;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private start = Infinity;
  private end = -1;
  private readonly draw: (start: number, end: number) => void;
  private readonly moveInput: () => void = () => {};
  private inputMoved = false;

  /**
   * `flooding` tells whether the pane is flooded: a flood's worth of output still to parse, or
   * output arriving at a flood's rate.
   */
  constructor(
    private readonly renderer: RowRenderer,
    private readonly flooding: () => boolean,
    input: InputFollower | null = null,
    private readonly now: () => number = () => performance.now(),
  ) {
    this.draw = renderer._renderRows.bind(renderer);
    renderer._renderRows = this.renderRows;
    if (input) {
      this.moveInput = input._syncTextArea.bind(input);
      input._syncTextArea = this.followCursor;
    }
  }

  private followCursor = (): void => {
    if (this.flooding()) {
      this.inputMoved = true;
      return;
    }
    this.inputMoved = false;
    this.moveInput();
  };

  private renderRows = (start: number, end: number): void => {
    const now = this.now();
    const wait = this.lastDraw + FLOOD_FRAME_MS - now;
    if (wait <= 0 || !this.flooding()) {
      this.lastDraw = now;
      this.draw(start, end);
      if (this.inputMoved) {
        this.inputMoved = false;
        this.moveInput();
      }
      return;
    }
    // Drawn later, with whatever else changed meanwhile.
    this.start = Math.min(this.start, start);
    this.end = Math.max(this.end, end);
    this.timer ??= setTimeout(this.drawHeld, wait);
  };

  private drawHeld = (): void => {
    this.timer = null;
    const start = this.start;
    const end = this.end;
    this.start = Infinity;
    this.end = -1;
    if (end >= 0) this.renderer.refreshRows(start, end);
  };

  dispose(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }
}

/** The renderer inside an xterm.js terminal, when this xterm.js has the one the cap knows. */
export function rowRendererOf(term: unknown): RowRenderer | null {
  const service = (term as { _core?: { _renderService?: Partial<RowRenderer> } })._core?._renderService;
  return service && typeof service._renderRows === "function" && typeof service.refreshRows === "function"
    ? (service as RowRenderer)
    : null;
}

/** The part of an xterm.js terminal that moves its input element, when this xterm.js has it. */
export function inputFollowerOf(term: unknown): InputFollower | null {
  const core = (term as { _core?: Partial<InputFollower> })._core;
  return core && typeof core._syncTextArea === "function" ? (core as InputFollower) : null;
}
