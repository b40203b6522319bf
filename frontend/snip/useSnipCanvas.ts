// The snip editor's canvas: the captured picture on an off-screen base, the strokes drawn over it
// with the chosen tool and size, undo and clear. Every finished edit is handed to the copy loop.
import { useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { errorText } from "../platform/ipc";
import type { Capture } from "./commands";
import type { CopyLoop } from "./copyLoop";
import {
  drawStroke,
  extendStroke,
  MARKER_START,
  startStroke,
  strokeWidthFor,
  toImagePoint,
  type Stroke,
  type Tool,
} from "./model/geometry";

/** The canvas's pixels, or the reason there are none. */
function canvasPixels(canvas: HTMLCanvasElement | null): { rgba: Uint8Array; width: number; height: number } {
  const ctx = canvas?.getContext("2d");
  if (!canvas || !ctx) throw new Error("Screenshot canvas is unavailable.");
  const data = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
  return { rgba: new Uint8Array(data.buffer, data.byteOffset, data.byteLength), width: canvas.width, height: canvas.height };
}

type CanvasEvent = ReactPointerEvent<HTMLCanvasElement>;

/** `locked`: a finish is under way, so no new stroke starts. */
export function useSnipCanvas(capture: Capture, copies: CopyLoop, setMessage: (text: string | null) => void, locked: boolean) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const base = useRef<HTMLCanvasElement | null>(null);
  const strokes = useRef<Stroke[]>([]);
  const drawing = useRef<Stroke | null>(null);
  const [tool, setTool] = useState<Tool>("pen");
  const [size, setSize] = useState(MARKER_START);
  const [count, setCount] = useState(0);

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
  }, [capture, copies, setMessage]);

  /** Replaces the strokes after an edit, shows them and copies the result. */
  const settle = (next: Stroke[]) => {
    strokes.current = next;
    drawing.current = null;
    setCount(next.length);
    redraw();
    copyNow();
  };

  const finishStroke = (e: CanvasEvent) => {
    if (e.currentTarget.hasPointerCapture(e.pointerId)) e.currentTarget.releasePointerCapture(e.pointerId);
    const stroke = drawing.current;
    if (!stroke) return;
    settle([...strokes.current, stroke]);
  };

  const pointAt = (e: CanvasEvent) => {
    const c = e.currentTarget;
    return toImagePoint(e.clientX, e.clientY, c.getBoundingClientRect(), c.width, c.height);
  };

  return {
    canvas,
    tool,
    setTool,
    size,
    setSize,
    count,
    undo: () => settle(strokes.current.slice(0, -1)),
    clear: () => settle([]),
    pixels: () => canvasPixels(canvas.current),
    png: () => {
      if (!canvas.current) throw new Error("Screenshot canvas is unavailable.");
      return canvas.current.toDataURL("image/png");
    },
    pointer: {
      onPointerDown: (e: CanvasEvent) => {
        if (e.button !== 0 || locked) return;
        const c = e.currentTarget;
        c.setPointerCapture(e.pointerId);
        const width = strokeWidthFor(size, c.width, c.getBoundingClientRect().width);
        drawing.current = startStroke(tool, pointAt(e), width);
        redraw();
      },
      onPointerMove: (e: CanvasEvent) => {
        if (!drawing.current || !e.currentTarget.hasPointerCapture(e.pointerId)) return;
        drawing.current = extendStroke(drawing.current, pointAt(e));
        redraw();
      },
      onPointerUp: finishStroke,
      onPointerCancel: finishStroke,
    },
  };
}
