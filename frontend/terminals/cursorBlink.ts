// The cursor blinks while the user works in a pane and then rests, shown and steady, as GTK's own
// text fields and terminals do (their blink timeout is ten seconds). Every blink redraws the pane's
// whole canvas, and on a machine without a GPU WebKit composites that in software: a board left open
// all day would otherwise keep a core busy drawing a cursor nobody is looking at.

/** The part of the widget the blink rule steers. */
export interface BlinkingWidget {
  options: { cursorBlink?: boolean };
  onData(listener: (data: string) => void): { dispose(): void };
}

export const BLINK_REST_MS = 10_000;

export class CursorBlink {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private readonly input: { dispose(): void };

  /** `focusTarget` is the element whose focus means the user is back in the pane. */
  constructor(
    private readonly widget: BlinkingWidget,
    private readonly focusTarget: HTMLElement,
    private readonly restAfterMs = BLINK_REST_MS,
  ) {
    this.input = widget.onData(this.wake);
    focusTarget.addEventListener("focusin", this.wake);
    this.wake();
  }

  /** Blinks again from now on, and rests after a quiet spell. */
  wake = (): void => {
    if (this.widget.options.cursorBlink !== true) this.widget.options.cursorBlink = true;
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(this.rest, this.restAfterMs);
  };

  private rest = (): void => {
    this.timer = null;
    // Not hidden: with blinking off the widget draws its cursor steadily.
    this.widget.options.cursorBlink = false;
  };

  dispose(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    this.input.dispose();
    this.focusTarget.removeEventListener("focusin", this.wake);
  }
}
