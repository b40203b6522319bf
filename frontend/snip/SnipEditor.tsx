// The markup editor of the snip window: the clipboard picture on a canvas, red marker, circle and
// arrow strokes on top, every finished edit copied to the clipboard, and the two ways to finish:
// the image itself on the clipboard, or the image saved as a PNG and its quoted path copied.
import { useEffect, useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { errorText } from "../platform/ipc";
import { copyText, writeClipboardImage } from "../ui/clipboard";
import { shellQuote } from "../ui/shell-quote";
import { saveSnipPng, type Capture } from "./commands";
import { CopyLoop } from "./copyLoop";
import {
  drawStroke,
  extendStroke,
  MARKER_MAX,
  MARKER_MIN,
  MARKER_START,
  startStroke,
  strokeWidthFor,
  toImagePoint,
  type Stroke,
  type Tool,
} from "./model/geometry";
import type { SnipResult } from "./model/snipSession";

export interface SnipEditorProps {
  capture: Capture;
  onCancel(): void;
  onWillCopyImage(): void;
  onCopyImageFailed(): void;
  onComplete(result: SnipResult): void;
}

const TOOLS: { id: Tool; label: string; tip: string }[] = [
  { id: "pen", label: "Marker", tip: "Red marker" },
  { id: "circle", label: "Circle", tip: "Red circle" },
  { id: "arrow", label: "Arrow", tip: "Red arrow" },
];

type Finish = "clipboard" | "path";

/** The canvas's pixels, or the reason there are none. */
function canvasPixels(canvas: HTMLCanvasElement | null): { rgba: Uint8Array; width: number; height: number } {
  const ctx = canvas?.getContext("2d");
  if (!canvas || !ctx) throw new Error("Screenshot canvas is unavailable.");
  const data = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
  return { rgba: new Uint8Array(data.buffer, data.byteOffset, data.byteLength), width: canvas.width, height: canvas.height };
}

export function SnipEditor({ capture, onCancel, onWillCopyImage, onCopyImageFailed, onComplete }: SnipEditorProps) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const base = useRef<HTMLCanvasElement | null>(null);
  const strokes = useRef<Stroke[]>([]);
  const drawing = useRef<Stroke | null>(null);
  const [tool, setTool] = useState<Tool>("pen");
  const [size, setSize] = useState(MARKER_START);
  const [count, setCount] = useState(0);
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

  const redraw = () => {
    const c = canvas.current;
    const ctx = c?.getContext("2d");
    if (!c || !ctx) return;
    ctx.clearRect(0, 0, c.width, c.height);
    if (base.current) ctx.drawImage(base.current, 0, 0);
    for (const s of strokes.current) drawStroke(ctx, s);
    if (drawing.current) drawStroke(ctx, drawing.current);
  };

  const copyNow = () => {
    try {
      const pixels = canvasPixels(canvas.current);
      copies.push({ revision: copies.nextRevision(), ...pixels, rgba: pixels.rgba.slice() });
    } catch (e) {
      setMessage(`Couldn't update the clipboard: ${errorText(e)}`);
    }
  };

  // A new capture: the picture on an off-screen base, no strokes, nothing waiting to be copied.
  // Sized before the first paint, so the canvas never shows at its default size.
  useLayoutEffect(() => {
    const c = canvas.current;
    if (!c) return;
    c.width = capture.width;
    c.height = capture.height;
    const off = document.createElement("canvas");
    off.width = capture.width;
    off.height = capture.height;
    const ctx = off.getContext("2d");
    if (ctx) {
      if (capture.bitmap) {
        ctx.drawImage(capture.bitmap, 0, 0);
        capture.bitmap.close();
      } else {
        const pixels = new Uint8ClampedArray(capture.rgba.buffer as ArrayBuffer, capture.rgba.byteOffset, capture.rgba.byteLength);
        ctx.putImageData(new ImageData(pixels, capture.width, capture.height), 0, 0);
      }
    }
    base.current = off;
    strokes.current = [];
    drawing.current = null;
    copies.drop();
    copies.nextRevision();
    setCount(0);
    setMessage(null);
    redraw();
  }, [capture, copies]);

  const finishStroke = (e: ReactPointerEvent<HTMLCanvasElement>) => {
    if (e.currentTarget.hasPointerCapture(e.pointerId)) e.currentTarget.releasePointerCapture(e.pointerId);
    const stroke = drawing.current;
    if (!stroke) return;
    drawing.current = null;
    strokes.current = [...strokes.current, stroke];
    setCount(strokes.current.length);
    redraw();
    copyNow();
  };

  const pointAt = (e: ReactPointerEvent<HTMLCanvasElement>) => {
    const c = e.currentTarget;
    return toImagePoint(e.clientX, e.clientY, c.getBoundingClientRect(), c.width, c.height);
  };

  const undo = () => {
    strokes.current = strokes.current.slice(0, -1);
    drawing.current = null;
    setCount(strokes.current.length);
    redraw();
    copyNow();
  };

  const clear = () => {
    strokes.current = [];
    drawing.current = null;
    setCount(0);
    redraw();
    copyNow();
  };

  const finish = async (kind: Finish) => {
    if (finishing) return;
    setFinishing(kind);
    setMessage(null);
    try {
      await copies.idle();
      if (kind === "clipboard") {
        const pixels = canvasPixels(canvas.current);
        onWillCopyImage();
        try {
          await writeClipboardImage(pixels.rgba, pixels.width, pixels.height);
        } catch (e) {
          onCopyImageFailed();
          throw e;
        }
        onComplete({ kind: "clipboard" });
      } else {
        if (!canvas.current) throw new Error("Screenshot canvas is unavailable.");
        const path = await saveSnipPng(canvas.current.toDataURL("image/png"));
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
  const keys = useRef({ onCancel, undo, finish });
  keys.current = { onCancel, undo, finish };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const ctrl = e.ctrlKey || e.metaKey;
      const k = keys.current;
      if (e.key === "Escape") k.onCancel();
      else if (ctrl && e.key.toLowerCase() === "z") k.undo();
      else if (ctrl && e.key.toLowerCase() === "v") k.onCancel();
      else if (ctrl && e.key === "Enter") void k.finish("clipboard");
      else return;
      e.preventDefault();
      e.stopPropagation();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  return (
    <div className="snip-editor">
      <header className="snip-head" data-drag-region="">
        <div className="snip-brand">
          <strong>Halvex Snip</strong>
          <span>Draw, then copy the image or its saved path</span>
        </div>
        <div className="snip-tools" role="toolbar" aria-label="Markup tools">
          {TOOLS.map((t) => (
            <button
              key={t.id}
              type="button"
              title={t.tip}
              aria-pressed={tool === t.id}
              className={tool === t.id ? "is-on" : undefined}
              onClick={() => setTool(t.id)}
            >
              {t.label}
            </button>
          ))}
          <label className="snip-size" title="Marker width">
            Size
            <input type="range" min={MARKER_MIN} max={MARKER_MAX} value={size} onChange={(e) => setSize(Number(e.target.value))} />
            <span className="snip-dot" style={{ width: size, height: size }} />
          </label>
          <button type="button" title="Undo (Ctrl+Z)" disabled={count === 0} onClick={undo}>
            Undo
          </button>
          <button type="button" disabled={count === 0} onClick={clear}>
            Clear
          </button>
        </div>
        <div className="snip-actions">
          <button type="button" onClick={onCancel}>
            Cancel
          </button>
          <button type="button" disabled={finishing !== null} onClick={() => void finish("path")}>
            {finishing === "path" ? "Saving…" : "Path"}
          </button>
          <button type="button" className="is-primary" disabled={finishing !== null} onClick={() => void finish("clipboard")}>
            {finishing === "clipboard" ? "Copying…" : "Clipboard"}
          </button>
        </div>
      </header>
      <div className="snip-stage">
        <canvas
          ref={canvas}
          className="snip-canvas"
          aria-label="Screenshot"
          onPointerDown={(e) => {
            if (e.button !== 0 || finishing) return;
            const c = e.currentTarget;
            c.setPointerCapture(e.pointerId);
            const width = strokeWidthFor(size, c.width, c.getBoundingClientRect().width);
            drawing.current = startStroke(tool, pointAt(e), width);
            redraw();
          }}
          onPointerMove={(e) => {
            if (!drawing.current || !e.currentTarget.hasPointerCapture(e.pointerId)) return;
            drawing.current = extendStroke(drawing.current, pointAt(e));
            redraw();
          }}
          onPointerUp={finishStroke}
          onPointerCancel={finishStroke}
        />
      </div>
      <footer className="snip-foot">
        <span>
          {capture.width} × {capture.height} PNG
        </span>
        <span className={message ? "snip-message" : "snip-hint"} role={message ? "status" : undefined}>
          {message ?? "Edits copy automatically · Esc or Ctrl+V closes · Ctrl+Z undoes"}
        </span>
      </footer>
    </div>
  );
}
