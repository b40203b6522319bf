import {
  DrawCap,
  FLOOD_BURST,
  FLOOD_FRAME_MS,
  FLOOD_WINDOW_MS,
  FloodMeter,
  inputFollowerOf,
  rowRendererOf,
  type RowRenderer,
} from "./drawCap";

function renderer() {
  const drawn: [number, number][] = [];
  const r: RowRenderer = {
    _renderRows: (start, end) => drawn.push([start, end]),
    // As the widget does: a refresh asks for a draw at the next frame.
    refreshRows: (start, end) => r._renderRows(start, end),
  };
  return { r, drawn };
}

describe("drawing a flooded pane", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    { flooding: false, drawnAtOnce: 3 },
    { flooding: true, drawnAtOnce: 1 },
  ])("draws every frame unless flooded, then at most once per interval (flooding: $flooding)", ({ flooding, drawnAtOnce }) => {
    const { r, drawn } = renderer();
    new DrawCap(
      r,
      () => flooding,
      null,
      () => Date.now(),
    );
    r._renderRows(0, 3);
    vi.advanceTimersByTime(16);
    r._renderRows(5, 9);
    vi.advanceTimersByTime(16);
    r._renderRows(2, 4);
    expect(drawn).toHaveLength(drawnAtOnce);
    vi.advanceTimersByTime(FLOOD_FRAME_MS);
    // Nothing is lost: the held rows are drawn together once the interval is over.
    expect(drawn).toEqual(
      flooding
        ? [
            [0, 3],
            [2, 9],
          ]
        : [
            [0, 3],
            [5, 9],
            [2, 4],
          ],
    );
  });

  it("stops drawing held rows once disposed", () => {
    const { r, drawn } = renderer();
    const cap = new DrawCap(
      r,
      () => true,
      null,
      () => Date.now(),
    );
    r._renderRows(0, 1);
    r._renderRows(0, 1);
    cap.dispose();
    vi.advanceTimersByTime(10 * FLOOD_FRAME_MS);
    expect(drawn).toEqual([[0, 1]]);
  });

  it("moves the input element with the flooded pane's draws, and at once otherwise", () => {
    const { r, drawn } = renderer();
    const events: string[] = [];
    // The widget moves its input element after every piece it parses.
    const input = { _syncTextArea: () => events.push(`input moved after ${drawn.length} draws`) };
    let flooding = true;
    new DrawCap(
      r,
      () => flooding,
      input,
      () => Date.now(),
    );
    r._renderRows(0, 1);
    input._syncTextArea();
    input._syncTextArea();
    expect(events).toEqual([]);
    r._renderRows(1, 2);
    vi.advanceTimersByTime(FLOOD_FRAME_MS);
    // Held moves are made once, right after the draw that shows where the cursor went.
    expect(events).toEqual(["input moved after 2 draws"]);
    input._syncTextArea();
    flooding = false;
    input._syncTextArea();
    r._renderRows(2, 3);
    expect(events).toEqual(["input moved after 2 draws", "input moved after 2 draws"]);
  });

  it("leaves a widget alone whose renderer it does not know", () => {
    expect(rowRendererOf({})).toBeNull();
    expect(rowRendererOf({ _core: { _renderService: { _renderRows: 1 } } })).toBeNull();
    const { r } = renderer();
    expect(rowRendererOf({ _core: { _renderService: r } })).toBe(r);
    expect(inputFollowerOf({ _core: {} })).toBeNull();
    const core = { _syncTextArea: () => {} };
    expect(inputFollowerOf({ _core: core })).toBe(core);
  });
});

describe("telling a flood by its rate", () => {
  it.each([
    { what: "a burst within one window", pieces: [FLOOD_BURST / 2, FLOOD_BURST / 2], apartMs: 10, flooding: true },
    { what: "the same bytes spread over windows", pieces: [FLOOD_BURST / 2, FLOOD_BURST / 2], apartMs: FLOOD_WINDOW_MS, flooding: false },
    { what: "a steady trickle", pieces: Array<number>(50).fill(1024), apartMs: 5, flooding: false },
  ])("$what: flooding $flooding", ({ pieces, apartMs, flooding }) => {
    let now = 0;
    const meter = new FloodMeter(() => now);
    for (const length of pieces) {
      meter.wrote(length);
      now += apartMs;
    }
    now -= apartMs;
    expect(meter.flooding).toBe(flooding);
  });

  it("ends a window after the burst", () => {
    let now = 0;
    const meter = new FloodMeter(() => now);
    meter.wrote(FLOOD_BURST);
    now += FLOOD_WINDOW_MS - 1;
    expect(meter.flooding).toBe(true);
    now += 1;
    expect(meter.flooding).toBe(false);
  });
});
