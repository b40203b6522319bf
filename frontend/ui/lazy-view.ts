// Views that are not on the first screen load on first use, so the page's first script holds only
// the shell and the first view. Once the shell has painted, the views one click away load while
// the page is idle, so the first switch to them does not wait for their code.
//
// No `React.lazy` and no Suspense boundary: a lazy component suspends at its first render even
// when its module is already loaded, and React holds back the content that replaces a fallback for
// up to half a second after it. A view whose code is here renders in the click's own commit; one
// still loading renders nothing and renders itself when its code arrives.
import { createElement, useEffect, useReducer, useRef, type ComponentType } from "react";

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
  let view: ComponentType<P> | null = null;
  let failure: { error: unknown } | null = null;
  let pending: Promise<unknown> | null = null;
  const fetchView = () =>
    (pending ??= load().then(
      (loaded) => {
        view = loaded;
      },
      (error: unknown) => {
        failure = { error };
        throw error;
      },
    ));
  if (options.preload !== false) idleLoads.push(fetchView);
  const mountWhen = options.mountWhen;
  function LazyView(props: P) {
    const mounted = useRef(false);
    const [, arrived] = useReducer((n: number) => n + 1, 0);
    const shows = mounted.current || !mountWhen || mountWhen(props);
    const waiting = shows && view === null && failure === null;
    useEffect(() => {
      if (!waiting) return;
      let live = true;
      const settle = () => {
        if (live) arrived();
      };
      fetchView().then(settle, settle);
      return () => {
        live = false;
      };
    }, [waiting]);
    if (!shows) return null;
    mounted.current = true;
    // A view whose code failed to load reports it to the nearest error boundary, as a render
    // error would.
    if (failure) throw (failure as { error: unknown }).error;
    return view ? createElement(view, props) : null;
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
