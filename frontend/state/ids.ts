// Ids and times shared by the whole front end.

/** A random id ("prefix_" + UUID with a prefix); falls back where `crypto.randomUUID` is missing. */
export function makeId(prefix?: string): string {
  const c = globalThis.crypto as Crypto | undefined;
  const id = c && typeof c.randomUUID === "function" ? c.randomUUID() : Math.random().toString(36).slice(2) + Date.now().toString(36);
  return prefix ? `${prefix}_${id}` : id;
}

export function nowIso(): string {
  return new Date().toISOString();
}
