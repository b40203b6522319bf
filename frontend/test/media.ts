// A controllable `window.matchMedia` for tests: jsdom has none. Only the colour-scheme and
// width queries the front end uses are understood; every other query never matches.

type Listener = (e: MediaQueryListEvent) => void;

let prefersDark = true;
const lists = new Set<FakeMediaQueryList>();

function evaluate(query: string): boolean {
  const q = query.replace(/\s+/g, "");
  if (q === "(prefers-color-scheme:dark)") return prefersDark;
  if (q === "(prefers-color-scheme:light)") return !prefersDark;
  const max = /^\(max-width:(\d+)px\)$/.exec(q);
  if (max) return window.innerWidth <= Number(max[1]);
  const min = /^\(min-width:(\d+)px\)$/.exec(q);
  if (min) return window.innerWidth >= Number(min[1]);
  return false;
}

class FakeMediaQueryList extends EventTarget implements MediaQueryList {
  onchange: ((this: MediaQueryList, ev: MediaQueryListEvent) => unknown) | null = null;
  private last: boolean;
  constructor(readonly media: string) {
    super();
    this.last = evaluate(media);
    lists.add(this);
  }
  get matches(): boolean {
    return evaluate(this.media);
  }
  addListener(listener: Listener | null): void {
    if (listener) this.addEventListener("change", listener as EventListener);
  }
  removeListener(listener: Listener | null): void {
    if (listener) this.removeEventListener("change", listener as EventListener);
  }
  recheck(): void {
    const now = evaluate(this.media);
    if (now === this.last) return;
    this.last = now;
    const event = Object.assign(new Event("change"), { matches: now, media: this.media }) as MediaQueryListEvent;
    this.onchange?.call(this, event);
    this.dispatchEvent(event);
  }
}

export function installMatchMedia(): void {
  window.matchMedia = (query: string) => new FakeMediaQueryList(query);
}

/** Switches the system colour scheme and notifies every media query list that changes. */
export function setSystemColorScheme(scheme: "dark" | "light"): void {
  prefersDark = scheme === "dark";
  for (const list of lists) list.recheck();
}

export function resetMedia(): void {
  prefersDark = true;
  lists.clear();
}
