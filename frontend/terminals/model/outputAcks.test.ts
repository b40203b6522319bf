import { ACK_BATCH, ACK_DELAY_MS, OutputAcks } from "./outputAcks";

describe("output acknowledgements", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("sends a full batch at once and the rest shortly after, so nothing stays unacknowledged", () => {
    const sent: number[] = [];
    const acks = new OutputAcks((n) => sent.push(n));
    acks.taken(ACK_BATCH - 10);
    expect(sent).toEqual([]);
    acks.taken(30);
    expect(sent).toEqual([ACK_BATCH + 20]);
    acks.taken(5);
    acks.taken(7);
    expect(sent).toEqual([ACK_BATCH + 20]);
    vi.advanceTimersByTime(ACK_DELAY_MS);
    expect(sent).toEqual([ACK_BATCH + 20, 12]);
    vi.advanceTimersByTime(10 * ACK_DELAY_MS);
    expect(sent).toHaveLength(2);
  });

  it("sends nothing after it stopped, not even what was pending", () => {
    const sent: number[] = [];
    const acks = new OutputAcks((n) => sent.push(n));
    acks.taken(100);
    acks.stop();
    acks.taken(ACK_BATCH);
    vi.advanceTimersByTime(10 * ACK_DELAY_MS);
    expect(sent).toEqual([]);
  });
});
