import { DrawCap, FLOOD_FRAME_MS, rowRendererOf, type RowRenderer } from "./drawCap";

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
      () => Date.now(),
    );
    r._renderRows(0, 1);
    r._renderRows(0, 1);
    cap.dispose();
    vi.advanceTimersByTime(10 * FLOOD_FRAME_MS);
    expect(drawn).toEqual([[0, 1]]);
  });

  it("leaves a widget alone whose renderer it does not know", () => {
    expect(rowRendererOf({})).toBeNull();
    expect(rowRendererOf({ _core: { _renderService: { _renderRows: 1 } } })).toBeNull();
    const { r } = renderer();
    expect(rowRendererOf({ _core: { _renderService: r } })).toBe(r);
  });
});
