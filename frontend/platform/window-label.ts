interface HalvexInternals {
  metadata?: { currentWindow?: { label?: string } };
}

/** The label of the window this page runs in ("main" when the native side did not say). */
export function currentWindowLabel(): string {
  const internals = (window as unknown as { __HALVEX_INTERNALS__?: HalvexInternals }).__HALVEX_INTERNALS__;
  const label = internals?.metadata?.currentWindow?.label;
  return typeof label === "string" && label.length > 0 ? label : "main";
}
