import { ACK_BATCH, ACK_DELAY_MS, OutputAcks, WIDGET_BACKLOG } from "./outputAcks";

describe("output acknowledgements", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("sends a full batch at once and the rest shortly after, so nothing stays unacknowledged", () => {
    const sent: number[] = [];
    const acks = new OutputAcks((n) => sent.push(n));
    acks.received(ACK_BATCH - 10);
    expect(sent).toEqual([]);
    acks.received(30);
    expect(sent).toEqual([ACK_BATCH + 20]);
    acks.received(5);
    acks.received(7);
    expect(sent).toEqual([ACK_BATCH + 20]);
    vi.advanceTimersByTime(ACK_DELAY_MS);
    expect(sent).toEqual([ACK_BATCH + 20, 12]);
    vi.advanceTimersByTime(10 * ACK_DELAY_MS);
    expect(sent).toHaveLength(2);
  });

  it("counts output on arrival while the widget is nearly idle, and only once taken when it holds a backlog", () => {
    const sent: number[] = [];
    const acks = new OutputAcks((n) => sent.push(n));
    const piece = 64 * 1024;
    const takes: (() => void)[] = [];
    for (let n = 0; n < WIDGET_BACKLOG / piece; n++) takes.push(acks.received(piece));
    expect(sent.reduce((a, b) => a + b, 0)).toBe(WIDGET_BACKLOG);
    // The widget holds its backlog: what arrives now waits for the widget.
    const late = acks.received(piece);
    const later = acks.received(piece);
    vi.advanceTimersByTime(10 * ACK_DELAY_MS);
    expect(sent.reduce((a, b) => a + b, 0)).toBe(WIDGET_BACKLOG);
    // Taking early output counts nothing again; taking the held piece counts it, once.
    for (const take of takes) take();
    late();
    late();
    vi.advanceTimersByTime(ACK_DELAY_MS);
    expect(sent.reduce((a, b) => a + b, 0)).toBe(WIDGET_BACKLOG + piece);
    // With the backlog gone, new output counts on arrival again.
    later();
    acks.received(ACK_BATCH);
    expect(sent.reduce((a, b) => a + b, 0)).toBe(WIDGET_BACKLOG + 2 * piece + ACK_BATCH);
  });

  it("sends nothing after it stopped, not even what was pending", () => {
    const sent: number[] = [];
    const acks = new OutputAcks((n) => sent.push(n));
    acks.received(100);
    acks.stop();
    acks.received(ACK_BATCH);
    vi.advanceTimersByTime(10 * ACK_DELAY_MS);
    expect(sent).toEqual([]);
  });
});
