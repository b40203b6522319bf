// A stand-in for the native bridge in unit tests: records invokes, answers them from handlers
// the test supplies, and lets the test emit events to the page's listeners.
import type { HalvexBridge, NativeEvent } from "./ipc";

export type FakeHandler = (args: Record<string, unknown>) => unknown | Promise<unknown>;

export interface FakeBridge {
  calls: { cmd: string; args: Record<string, unknown> }[];
  handle(cmd: string, handler: FakeHandler): void;
  /** `bytes`: the UTF-8 bytes of the payload's text field, as the native bridge passes output. */
  emit(event: string, payload: unknown, bytes?: Uint8Array): void;
  /** Emits several events as one delivery, as the native side does within one main-loop turn. */
  emitBatch(event: string, payloads: unknown[]): void;
  listenerCount(event: string): number;
  uninstall(): void;
}

export function installFakeBridge(handlers: Record<string, FakeHandler> = {}): FakeBridge {
  const table = new Map<string, FakeHandler>(Object.entries(handlers));
  type Listener = { batch: false; fn: (e: NativeEvent) => void } | { batch: true; fn: (e: NativeEvent[]) => void };
  const listeners = new Map<string, Map<number, Listener>>();
  const calls: FakeBridge["calls"] = [];
  let nextId = 1;
  let nextEventId = 1;

  const subscribe = (event: string, listener: Listener) => {
    const id = nextId++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event)!.set(id, listener);
    return () => {
      listeners.get(event)?.delete(id);
    };
  };
  const deliver = (event: string, payloads: unknown[], bytes?: Uint8Array) => {
    const events = payloads.map((payload) =>
      bytes ? { event, id: nextEventId++, payload, bytes } : { event, id: nextEventId++, payload },
    );
    for (const e of events) for (const listener of [...(listeners.get(event)?.values() ?? [])]) if (!listener.batch) listener.fn(e);
    for (const listener of [...(listeners.get(event)?.values() ?? [])]) if (listener.batch) listener.fn(events);
  };

  const fake: HalvexBridge = {
    async invoke(cmd, args = {}) {
      calls.push({ cmd, args });
      const handler = table.get(cmd);
      if (!handler) throw `Command ${cmd} not found`;
      return await handler(args);
    },
    async listen(event, handler) {
      return subscribe(event, { batch: false, fn: handler });
    },
    async listenBatch(event, handler) {
      return subscribe(event, { batch: true, fn: handler });
    },
  };
  const previous = window.__HALVEX_IPC__;
  window.__HALVEX_IPC__ = fake;

  return {
    calls,
    handle(cmd, handler) {
      table.set(cmd, handler);
    },
    emit(event, payload, bytes) {
      deliver(event, [payload], bytes);
    },
    emitBatch(event, payloads) {
      deliver(event, payloads);
    },
    listenerCount(event) {
      return listeners.get(event)?.size ?? 0;
    },
    uninstall() {
      window.__HALVEX_IPC__ = previous;
    },
  };
}
