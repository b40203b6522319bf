// Hands links and paths to the desktop's default handlers.
import { invoke } from "./ipc";

const OPENABLE_SCHEMES = new Set(["http:", "https:", "mailto:", "tel:"]);

export function openUrl(url: string): Promise<void> {
  return invoke("plugin:opener|open_url", { url });
}

/** Shows the item selected in the desktop's file manager. */
export function revealItemInDir(path: string): Promise<void> {
  return invoke("plugin:opener|reveal_item_in_dir", { path });
}

/** The link a click should hand to the desktop, or null when the page keeps the click. */
export function externalLinkFor(e: MouseEvent): string | null {
  if (e.button !== 0 || e.defaultPrevented) return null;
  const anchor = e.target instanceof Element ? e.target.closest("a[href]") : null;
  if (!(anchor instanceof HTMLAnchorElement)) return null;
  if (anchor.target !== "_blank" && !e.ctrlKey && !e.shiftKey) return null;
  let url: URL;
  try {
    url = new URL(anchor.href);
  } catch {
    return null;
  }
  return OPENABLE_SCHEMES.has(url.protocol) ? url.href : null;
}

/**
 * A primary click on a link meant for a new window (target "_blank", or Ctrl/Shift held) opens it
 * in the desktop's default handler instead of the web view. Returns the function that stops it.
 */
export function installLinkOpener(doc: Document = document): () => void {
  const onClick = (e: MouseEvent) => {
    const url = externalLinkFor(e);
    if (!url) return;
    e.preventDefault();
    openUrl(url).catch(() => {});
  };
  doc.addEventListener("click", onClick);
  return () => doc.removeEventListener("click", onClick);
}
