// The designer's board: one cell per pane with its engine, split and remove actions, and seams
// that resize the panes.
import { useEffect, useRef, useState, type PointerEvent } from "react";
import { Icon } from "../../ui/Icon";
import type { PaneSlot } from "../model/catalog";
import { dragSeam, layoutDividers, leafRects, rectStyle, type LayoutDivider, type LayoutNode, type SplitDir } from "../model/layout";
import { EnginePicker, type AnchorRect } from "./EnginePicker";

export interface BoardCanvasProps {
  layout: LayoutNode;
  label(i: number): string;
  sublabel(i: number): string;
  engine(i: number): PaneSlot;
  onPickEngine(i: number, slot: PaneSlot): void;
  onSplit(i: number, dir: SplitDir): void;
  onRemove(i: number): void;
  onResize(tree: LayoutNode): void;
}

function seamStyle(seam: LayoutDivider) {
  const pct = (v: number) => `${v * 100}%`;
  return seam.dir === "col"
    ? { left: pct(seam.x), top: pct(seam.y), height: pct(seam.len) }
    : { left: pct(seam.x), top: pct(seam.y), width: pct(seam.len) };
}

export function BoardCanvas({ layout, label, sublabel, engine, onPickEngine, onSplit, onRemove, onResize }: BoardCanvasProps) {
  const boardRef = useRef<HTMLDivElement>(null);
  const [picker, setPicker] = useState<{ index: number; anchor: AnchorRect } | null>(null);
  const endDrag = useRef<(() => void) | null>(null);
  const rects = leafRects(layout);

  useEffect(() => () => endDrag.current?.(), []);

  const startSeamDrag = (e: PointerEvent<HTMLDivElement>, seam: LayoutDivider) => {
    if (e.button !== 0 || !boardRef.current) return;
    e.preventDefault();
    endDrag.current?.();
    const startTree = layout;
    const board = boardRef.current.getBoundingClientRect();
    const startX = e.clientX;
    const startY = e.clientY;
    const resizingClass = seam.dir === "col" ? "is-col-resizing" : "is-row-resizing";
    document.documentElement.classList.add(resizingClass);
    const move = (ev: globalThis.PointerEvent) => {
      const travel = seam.dir === "col" ? ev.clientX - startX : ev.clientY - startY;
      onResize(dragSeam(startTree, seam, travel, seam.dir === "col" ? board.width : board.height));
    };
    const stop = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", stop);
      window.removeEventListener("pointercancel", stop);
      document.documentElement.classList.remove(resizingClass);
      endDrag.current = null;
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", stop);
    window.addEventListener("pointercancel", stop);
    endDrag.current = stop;
  };

  return (
    <div ref={boardRef} className="board-canvas">
      {rects.map((rect, i) => (
        <div key={i} className="canvas-cell" style={rectStyle(rect)} data-pane={i}>
          <div className="canvas-cell-inner">
            <button
              type="button"
              className="canvas-cell-label"
              title="Choose engine"
              onClick={(e) => {
                const r = e.currentTarget.getBoundingClientRect();
                setPicker({ index: i, anchor: { left: r.left, top: r.top, bottom: r.bottom } });
              }}
            >
              {label(i)}
              <Icon name="chevronDown" size={12} />
            </button>
            <div className="canvas-cell-sub">{sublabel(i)}</div>
            <div className="canvas-cell-actions">
              <button type="button" className="canvas-action" onClick={() => onSplit(i, "col")}>
                <Icon name="splitV" size={12} />
                Split right
              </button>
              <button type="button" className="canvas-action" onClick={() => onSplit(i, "row")}>
                <Icon name="splitH" size={12} />
                Split down
              </button>
              {rects.length > 1 && (
                <button type="button" className="canvas-action danger" onClick={() => onRemove(i)}>
                  <Icon name="close" size={12} />
                  Remove pane
                </button>
              )}
            </div>
          </div>
        </div>
      ))}
      {layoutDividers(layout).map((seam) => (
        <div
          key={seam.id}
          className={`canvas-seam canvas-seam-${seam.dir}`}
          style={seamStyle(seam)}
          role="separator"
          aria-orientation={seam.dir === "col" ? "vertical" : "horizontal"}
          data-seam={seam.id}
          onPointerDown={(e) => startSeamDrag(e, seam)}
        />
      ))}
      {picker && picker.index < rects.length && (
        <EnginePicker
          anchor={picker.anchor}
          value={engine(picker.index)}
          onPick={(slot) => onPickEngine(picker.index, slot)}
          onClose={() => setPicker(null)}
        />
      )}
    </div>
  );
}
