// The clipboard as the views use it: the window layer's clipboard first, the web view's own
// clipboard when that fails.
import { readImage, readText, writeImage, writeText } from "../platform/clipboard";

export type ClipboardKind = { kind: "text"; text: string } | { kind: "image" } | { kind: "empty" };

/** Copies a text; an empty text does nothing, and a failure of both clipboards is ignored. */
export async function copyText(text: string): Promise<void> {
  if (text === "") return;
  try {
    await writeText(text);
    return;
  } catch {
    // Fall through to the web view's clipboard.
  }
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    // Nothing else to try.
  }
}

/** The clipboard's text, or the empty text when neither clipboard can be read. */
export async function readClipboardText(): Promise<string> {
  try {
    return await readText();
  } catch {
    // Fall through to the web view's clipboard.
  }
  try {
    return (await navigator.clipboard.readText()) ?? "";
  } catch {
    return "";
  }
}

/** Puts an RGBA image of the given size on the clipboard. */
export function writeClipboardImage(rgba: Uint8Array | readonly number[], width: number, height: number): Promise<void> {
  return writeImage(rgba, width, height);
}

/** What the clipboard holds: text first, else an image, else nothing. */
export async function readClipboardKind(): Promise<ClipboardKind> {
  const text = await readClipboardText();
  if (text !== "") return { kind: "text", text };
  try {
    const image = await readImage();
    await image.close().catch(() => {});
    return { kind: "image" };
  } catch {
    return { kind: "empty" };
  }
}
