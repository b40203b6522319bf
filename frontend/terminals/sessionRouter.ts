// One "terminal://output" and one "terminal://exit" listener for the whole page, handing each
// event to the session it names. Each session attaches one route; anything a session must do per
// chunk it receives (acknowledging it, say) belongs on its route, not on a listener of its own.
import type { UnlistenFn } from "../platform/ipc";
import { onAnyTerminalExit, onAnyTerminalOutput, type TerminalChunk } from "./commands";

export interface SessionRoute {
  output(chunk: TerminalChunk): void;
  exit(code: number | null): void;
}

const routes = new Map<string, SessionRoute>();
let listening: Promise<UnlistenFn[]> | null = null;
// The registered listeners' unlisten functions, once `listening` has resolved.
let registered: UnlistenFn[] | null = null;

function startListening(): Promise<UnlistenFn[]> {
  const pending = Promise.all([
    onAnyTerminalOutput((id, chunk) => routes.get(id)?.output(chunk)),
    onAnyTerminalExit((id, code) => routes.get(id)?.exit(code)),
  ]);
  listening = pending;
  pending.then(
    (unlisten) => {
      if (listening !== pending) return;
      registered = unlisten;
      // Every session left while the listeners were being registered.
      if (routes.size === 0) stopListening(unlisten);
    },
    () => {
      if (listening === pending) listening = null;
    },
  );
  return pending;
}

function stopListening(unlisten: UnlistenFn[]): void {
  listening = null;
  registered = null;
  for (const un of unlisten) {
    try {
      un();
    } catch {
      // Already unsubscribed.
    }
  }
}

/**
 * Routes the session's events to `route` once the page listens for them (resolves then; rejects
 * with the bridge's error when it cannot). The returned function detaches the route; the last one
 * to leave stops the page listening.
 */
export async function attachSession(id: string, route: SessionRoute): Promise<() => void> {
  routes.set(id, route);
  try {
    await (listening ?? startListening());
  } catch (e) {
    if (routes.get(id) === route) routes.delete(id);
    throw e;
  }
  let attached = true;
  return () => {
    if (!attached) return;
    attached = false;
    if (routes.get(id) === route) routes.delete(id);
    // Still registering: the registration stops the listeners itself when it finds no route.
    if (routes.size === 0 && registered) stopListening(registered);
  };
}
