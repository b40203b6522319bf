// Acknowledges session output to the native side once the widget has taken it. The native side
// stops reading a session while too much is unacknowledged, so acknowledgements are gathered into
// a few calls per burst, and whatever is left is sent shortly after, so a burst's end never waits.
export const ACK_BATCH = 32 * 1024;
export const ACK_DELAY_MS = 20;

export class OutputAcks {
  private pending = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private stopped = false;

  constructor(private readonly send: (length: number) => void) {}

  /** The widget has taken `length` more bytes of the output. */
  taken(length: number): void {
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
