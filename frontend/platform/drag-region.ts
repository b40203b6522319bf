// Frameless windows move when the user presses on an element marked as a drag region. A press on
// something interactive inside a region (a button, a field, a link) keeps its own meaning.
import { invoke } from "./ipc";

export const DRAG_REGION_ATTR = "data-drag-region";

const INTERACTIVE =
  'button, a[href], input, textarea, select, summary, [role="button"], [role="menuitem"], [role="radio"], [role="tab"], [contenteditable=""], [contenteditable="true"], [data-no-drag]';

/** The drag region a press on `target` should move the window from, or null. */
export function dragRegionFor(target: EventTarget | null): Element | null {
  if (!(target instanceof Element)) return null;
  const region = target.closest(`[${DRAG_REGION_ATTR}]`);
  if (!region || region.getAttribute(DRAG_REGION_ATTR) === "false") return null;
  const interactive = target.closest(INTERACTIVE);
  if (interactive && region.contains(interactive)) return null;
  return region;
}

/**
 * Listens for primary-button presses on drag regions: a single press starts a native move, a
 * double press toggles maximise (as a title bar does). Returns the function that stops listening.
 */
export function installDragRegions(doc: Document = document): () => void {
  const onMouseDown = (e: MouseEvent) => {
    if (e.button !== 0 || e.defaultPrevented) return;
    if (!dragRegionFor(e.target)) return;
    e.preventDefault();
    const run = invoke(e.detail === 2 ? "plugin:window|internal_toggle_maximize" : "plugin:window|start_dragging");
    run.catch(() => {
      // Without the native operation the window simply stays where it is.
    });
  };
  doc.addEventListener("mousedown", onMouseDown);
  return () => doc.removeEventListener("mousedown", onMouseDown);
}
