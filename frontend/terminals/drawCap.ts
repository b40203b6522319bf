// A pane that output floods is drawn about a dozen times a second instead of at every animation
// frame. Without a GPU each draw of the widget's canvas is rasterised in software, and while the
// page drew a flooding pane 30 times a second the widget parsed at half the speed it has when
// nothing draws it. A dozen frames a second still shows the output moving; a pane that is not
// flooded (typing, a prompt) draws at every frame as before.

/** The part of the widget's renderer the cap steers: its draw of a range of rows, and its request to draw them. */
export interface RowRenderer {
  _renderRows(start: number, end: number): void;
  refreshRows(start: number, end: number): void;
}

export const FLOOD_FRAME_MS = 80;

export class DrawCap {
  private lastDraw = -Infinity;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private start = Infinity;
  private end = -1;
  private readonly draw: (start: number, end: number) => void;

  /** `flooding` tells whether the widget has a flood's worth of output still to parse. */
  constructor(
    private readonly renderer: RowRenderer,
    private readonly flooding: () => boolean,
    private readonly now: () => number = () => performance.now(),
  ) {
    this.draw = renderer._renderRows.bind(renderer);
    renderer._renderRows = this.renderRows;
  }

  private renderRows = (start: number, end: number): void => {
    const now = this.now();
    const wait = this.lastDraw + FLOOD_FRAME_MS - now;
    if (wait <= 0 || !this.flooding()) {
      this.lastDraw = now;
      this.draw(start, end);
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
