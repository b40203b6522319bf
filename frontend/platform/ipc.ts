// The page side of the native bridge. The native side injects `window.__HALVEX_IPC__` into the
// top frame before any page script runs; everything in the front end reaches the native side
// through `invoke` and `listen` below (and, above them, one wrapper function per command).

export interface NativeEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
  /** The UTF-8 bytes of a payload's text field, for events that carry their text as bytes. */
  bytes?: Uint8Array;
}

export type UnlistenFn = () => void;

export interface HalvexBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: NativeEvent) => void): Promise<UnlistenFn>;
  listenBatch(event: string, handler: (events: NativeEvent[]) => void): Promise<UnlistenFn>;
}

declare global {
  interface Window {
    __HALVEX_IPC__?: HalvexBridge;
  }
}

function bridge(): HalvexBridge {
  const b = window.__HALVEX_IPC__;
  if (!b) throw "The native bridge is not available in this page.";
  return b;
}

/**
 * Calls a native command. Resolves with its JSON answer (a Uint8Array for raw-byte answers);
 * rejects with the command's plain error sentence (a string, never an Error object).
 */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return bridge().invoke(cmd, args) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}

/**
 * Subscribes to an app-wide event. The promise resolves once the native side has registered the
 * listener, so work started after awaiting it cannot lose early events.
 */
export function listen<T = unknown>(event: string, handler: (event: NativeEvent<T>) => void): Promise<UnlistenFn> {
  try {
    return bridge().listen(event, handler as (event: NativeEvent) => void);
  } catch (e) {
    return Promise.reject(e);
  }
}

/**
 * Like `listen`, but the events that arrive together (one delivery of the native side, in order)
 * reach `handler` in one call: for floods of small events that the page should apply at once.
 */
export function listenBatch<T = unknown>(event: string, handler: (events: NativeEvent<T>[]) => void): Promise<UnlistenFn> {
  try {
    return bridge().listenBatch(event, handler as (events: NativeEvent[]) => void);
  } catch (e) {
    return Promise.reject(e);
  }
}

/** Turns any rejection value into the one sentence the UI shows. */
export function errorText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  try {
    return JSON.stringify(e);
  } catch {
    return String(e);
  }
}
