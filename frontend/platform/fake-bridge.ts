// A stand-in for the native bridge in unit tests: records invokes, answers them from handlers
// the test supplies, and lets the test emit events to the page's listeners.
import type { HalvexBridge, NativeEvent } from "./ipc";

export type FakeHandler = (args: Record<string, unknown>) => unknown | Promise<unknown>;

export interface FakeBridge {
  calls: { cmd: string; args: Record<string, unknown> }[];
  handle(cmd: string, handler: FakeHandler): void;
  /** `bytes`: the UTF-8 bytes of the payload's text field, as the native bridge passes output. */
  emit(event: string, payload: unknown, bytes?: Uint8Array): void;
  listenerCount(event: string): number;
  uninstall(): void;
}

export function installFakeBridge(handlers: Record<string, FakeHandler> = {}): FakeBridge {
  const table = new Map<string, FakeHandler>(Object.entries(handlers));
  const listeners = new Map<string, Map<number, (e: NativeEvent) => void>>();
  const calls: FakeBridge["calls"] = [];
  let nextId = 1;
  let nextEventId = 1;

  const fake: HalvexBridge = {
    async invoke(cmd, args = {}) {
      calls.push({ cmd, args });
      const handler = table.get(cmd);
      if (!handler) throw `Command ${cmd} not found`;
      return await handler(args);
    },
    async listen(event, handler) {
      const id = nextId++;
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event)!.set(id, handler);
      return () => {
        listeners.get(event)?.delete(id);
      };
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
      const id = nextEventId++;
      for (const handler of [...(listeners.get(event)?.values() ?? [])])
        handler(bytes ? { event, id, payload, bytes } : { event, id, payload });
    },
    listenerCount(event) {
      return listeners.get(event)?.size ?? 0;
    },
    uninstall() {
      window.__HALVEX_IPC__ = previous;
    },
  };
}
