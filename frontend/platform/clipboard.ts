// The desktop clipboard through the window layer (text and RGBA images).
import { invoke } from "./ipc";

/** An image read from the clipboard; it holds a native resource until `close` is called. */
export interface ClipboardImage {
  readonly width: number;
  readonly height: number;
  readonly rid: number;
  rgba(): Promise<Uint8Array>;
  close(): Promise<void>;
}

export async function readText(): Promise<string> {
  const text = await invoke<unknown>("plugin:clipboard-manager|read_text");
  return typeof text === "string" ? text : "";
}

export function writeText(text: string): Promise<void> {
  return invoke("plugin:clipboard-manager|write_text", { text });
}

/** Rejects when the clipboard holds no image. */
export async function readImage(): Promise<ClipboardImage> {
  const answer = await invoke<{ width: number; height: number; rid: number }>("plugin:clipboard-manager|read_image");
  const { width, height, rid } = answer;
  return {
    width,
    height,
    rid,
    async rgba() {
      const bytes = await invoke<Uint8Array | number[]>("plugin:image|rgba", { rid });
      return bytes instanceof Uint8Array ? bytes : Uint8Array.from(bytes);
    },
    close: () => invoke("plugin:resources|close", { rid }),
  };
}

export function writeImage(rgba: Uint8Array | readonly number[], width: number, height: number): Promise<void> {
  if (!Number.isInteger(width) || !Number.isInteger(height) || width <= 0 || height <= 0) {
    return Promise.reject("The image has no size.");
  }
  if (rgba.length !== width * height * 4) {
    return Promise.reject("The image data does not match its size.");
  }
  return invoke("plugin:clipboard-manager|write_image", { width, height, rgba: Array.from(rgba) });
}
