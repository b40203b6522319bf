// Acknowledges session output to the native side. The native side stops reading a session while
// too much is unacknowledged. Output that finds the widget with little left to parse counts at
// once, so the next pieces are already on their way while the widget parses this one (waiting for
// the parse left the widget idle for every round trip to the pump); once the widget holds
// WIDGET_BACKLOG bytes, output counts only when the widget has taken it, which bounds what the
// page holds. Acknowledgements are gathered into a few calls per burst, and whatever is left is
// sent shortly after, so a burst's end never waits.
export const ACK_BATCH = 32 * 1024;
export const ACK_DELAY_MS = 20;
export const WIDGET_BACKLOG = 1024 * 1024;

export class OutputAcks {
  private pending = 0;
  /** Bytes given to the widget that it has not taken yet. */
  private backlog = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private stopped = false;

  constructor(private readonly send: (length: number) => void) {}

  /**
   * `length` bytes of output reached the page; the function returned is called once the widget
   * has taken them (or once they are known not to reach it).
   */
  received(length: number): () => void {
    const early = this.backlog < WIDGET_BACKLOG;
    this.backlog += length;
    if (early) this.taken(length);
    let done = false;
    return () => {
      if (done) return;
      done = true;
      this.backlog -= length;
      if (!early) this.taken(length);
    };
  }

  private taken(length: number): void {
    if (this.stopped || length <= 0) return;
    this.pending += length;
    if (this.pending >= ACK_BATCH) {
      this.flush();
      return;
    }
    this.timer ??= setTimeout(() => {
      this.timer = null;
      this.flush();
    }, ACK_DELAY_MS);
  }

  /** Nothing more is sent: the session is gone. */
  stop(): void {
    this.stopped = true;
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    this.pending = 0;
  }

  private flush(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    const length = this.pending;
    this.pending = 0;
    if (length > 0) this.send(length);
  }
}
