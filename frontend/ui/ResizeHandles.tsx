import { currentWindow, resizeDirections, type ResizeDirection } from "../platform/window";
import "./resize-handles.css";

const cursorOf: Record<ResizeDirection, string> = {
  North: "n-resize",
  South: "s-resize",
  West: "w-resize",
  East: "e-resize",
  NorthWest: "nw-resize",
  NorthEast: "ne-resize",
  SouthWest: "sw-resize",
  SouthEast: "se-resize",
};

/** Invisible strips over the window's edges and corners that start a native resize. */
export function ResizeHandles() {
  return (
    <div className="resize-handles" aria-hidden="true">
      {resizeDirections.map((direction) => (
        <div
          key={direction}
          className={`resize-handle resize-${direction}`}
          data-direction={direction}
          style={{ cursor: cursorOf[direction] }}
          onMouseDown={(e) => {
            if (e.button !== 0) return;
            e.preventDefault();
            void currentWindow()
              .startResizeDragging(direction)
              .catch(() => {});
          }}
        />
      ))}
    </div>
  );
}
