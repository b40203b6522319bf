import { createStore, watchStore } from "./store";

type Action = { type: "add"; n: number } | { type: "noop" };
const reducer = (s: { total: number; log: string[] }, a: Action) => (a.type === "add" ? { total: s.total + a.n, log: s.log } : s);
const make = () => createStore(reducer, { total: 0, log: [] as string[] });

describe("store", () => {
  it("tells subscribers only of changes, and action listeners of every action with both states", () => {
    const store = make();
    const changes: number[] = [];
    const actions: [string, number, number][] = [];
    store.subscribe(() => changes.push(store.getState().total));
    store.onAction((a, before, after) => actions.push([a.type, before.total, after.total]));
    store.dispatch({ type: "add", n: 2 });
    store.dispatch({ type: "noop" });
    store.dispatch({ type: "add", n: 3 });
    expect(changes).toEqual([2, 5]);
    expect(actions).toEqual([
      ["add", 0, 2],
      ["noop", 2, 2],
      ["add", 2, 5],
    ]);
  });

  it("stops calling a listener once it unsubscribed", () => {
    const store = make();
    const heard = vi.fn();
    const un = store.subscribe(heard);
    store.dispatch({ type: "add", n: 1 });
    un();
    store.dispatch({ type: "add", n: 1 });
    expect(heard).toHaveBeenCalledTimes(1);
  });

  it("a watcher runs at once and on changes of its picked values, even when another watcher dispatches", () => {
    const store = make();
    const seen: number[] = [];
    // This watcher tops every odd total up to the next even one.
    watchStore(
      store,
      (s) => [s.total] as const,
      (s) => {
        if (s.total % 2 === 1) store.dispatch({ type: "add", n: 1 });
      },
    );
    watchStore(
      store,
      (s) => [s.total] as const,
      (s) => seen.push(s.total),
    );
    store.dispatch({ type: "add", n: 1 });
    store.dispatch({ type: "noop" });
    store.dispatch({ type: "add", n: 2 });
    expect(store.getState().total).toBe(4);
    expect(seen).toEqual([0, 2, 4]);
  });
});
