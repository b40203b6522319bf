// Views that are not on the first screen load on first use, so the page's first script holds only
// the shell and the first view. Once the shell has painted, the views one click away load while
// the page is idle, so the first switch to them does not wait for their code.
import { createElement, lazy, Suspense, useRef, type ComponentType } from "react";

export interface LazyViewOptions<P> {
  /** Whether to load the view's code when the page is idle after start (default: yes). */
  preload?: boolean;
  /** Renders nothing (and loads nothing) until this first holds; then the view stays mounted. */
  mountWhen?(props: P): boolean;
}

const idleLoads: (() => Promise<unknown>)[] = [];
let preloading = false;

/** A view whose module loads on its first render (or earlier, when the page is idle). */
export function lazyView<P extends object>(load: () => Promise<ComponentType<P>>, options: LazyViewOptions<P> = {}): ComponentType<P> {
  let pending: Promise<{ default: ComponentType<P> }> | null = null;
  const fetchView = () => (pending ??= load().then((view) => ({ default: view })));
  const Loaded = lazy(fetchView) as unknown as ComponentType<P>;
  if (options.preload !== false) idleLoads.push(fetchView);
  const mountWhen = options.mountWhen;
  function LazyView(props: P) {
    const mounted = useRef(false);
    if (mountWhen && !mounted.current && !mountWhen(props)) return null;
    mounted.current = true;
    return createElement(Suspense, { fallback: null }, createElement(Loaded, props));
  }
  return LazyView;
}

/**
 * Loads the preloadable views one at a time, each when the page is next idle, so none of them
 * competes with the first paint or with the user's first keys. Runs once.
 */
export function preloadLazyViews(): void {
  if (preloading) return;
  preloading = true;
  const whenIdle = (run: () => void) =>
    typeof window.requestIdleCallback === "function" ? window.requestIdleCallback(run, { timeout: 2000 }) : window.setTimeout(run, 50);
  const next = () => {
    const load = idleLoads.shift();
    if (!load) return;
    // A view whose code fails to load reports it when it is shown; the next ones still load.
    load()
      .catch(() => {})
      .finally(() => whenIdle(next));
  };
  whenIdle(next);
}
