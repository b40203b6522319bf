// The snip editor's state: the canvas (useSnipCanvas), the automatic copy of every finished edit,
// the footer's message, and the two ways to finish: the image itself on the clipboard, or the
// image saved as a PNG and its quoted path copied.
import { useEffect, useRef, useState } from "react";
import { errorText } from "../platform/ipc";
import { copyText, writeClipboardImage } from "../ui/clipboard";
import { shellQuote } from "../ui/shell-quote";
import { saveSnipPng, type Capture } from "./commands";
import { CopyLoop } from "./copyLoop";
import { editorKeyAction } from "./model/editorKeys";
import type { SnipResult } from "./model/snipSession";
import { useSnipCanvas } from "./useSnipCanvas";

export interface SnipEditorProps {
  capture: Capture;
  onCancel(): void;
  onWillCopyImage(): void;
  onCopyImageFailed(): void;
  onComplete(result: SnipResult): void;
}

export type Finish = "clipboard" | "path";

export function useSnipEditor({ capture, onCancel, onWillCopyImage, onCopyImageFailed, onComplete }: SnipEditorProps) {
  const [finishing, setFinishing] = useState<Finish | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const hooks = useRef({ onWillCopyImage, onCopyImageFailed });
  hooks.current = { onWillCopyImage, onCopyImageFailed };
  const [copies] = useState(
    () =>
      new CopyLoop({
        write: (s) => writeClipboardImage(s.rgba, s.width, s.height),
        willCopy: () => hooks.current.onWillCopyImage(),
        copyFailed: () => hooks.current.onCopyImageFailed(),
        message: setMessage,
      }),
  );
  const board = useSnipCanvas(capture, copies, setMessage, finishing !== null);

  const finish = async (kind: Finish) => {
    if (finishing) return;
    setFinishing(kind);
    setMessage(null);
    try {
      await copies.idle();
      if (kind === "clipboard") {
        const pixels = board.pixels();
        onWillCopyImage();
        try {
          await writeClipboardImage(pixels.rgba, pixels.width, pixels.height);
        } catch (e) {
          onCopyImageFailed();
          throw e;
        }
        onComplete({ kind: "clipboard" });
      } else {
        const path = await saveSnipPng(board.png());
        await copyText(shellQuote(path));
        onComplete({ kind: "path", path });
      }
    } catch (e) {
      setMessage(errorText(e));
    } finally {
      setFinishing(null);
    }
  };

  // Keys reach the editor before anything else on the page while it is shown.
  const keys = useRef({ onCancel, undo: board.undo, finish });
  keys.current = { onCancel, undo: board.undo, finish };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const action = editorKeyAction(e);
      if (!action) return;
      const k = keys.current;
      if (action === "cancel") k.onCancel();
      else if (action === "undo") k.undo();
      else void k.finish("clipboard");
      e.preventDefault();
      e.stopPropagation();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  return { ...board, finishing, message, finish };
}
