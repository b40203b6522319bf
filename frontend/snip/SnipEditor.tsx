// The markup editor of the snip window: the clipboard picture on a canvas, red marker, circle and
// arrow strokes on top, every finished edit copied to the clipboard, and the two ways to finish:
// the image itself on the clipboard, or the image saved as a PNG and its quoted path copied.
import { MARKER_MAX, MARKER_MIN, type Tool } from "./model/geometry";
import { useSnipEditor, type SnipEditorProps } from "./useSnipEditor";

export type { SnipEditorProps };

const TOOLS: { id: Tool; label: string; tip: string }[] = [
  { id: "pen", label: "Marker", tip: "Red marker" },
  { id: "circle", label: "Circle", tip: "Red circle" },
  { id: "arrow", label: "Arrow", tip: "Red arrow" },
];

export function SnipEditor(props: SnipEditorProps) {
  const { capture, onCancel } = props;
  const editor = useSnipEditor(props);
  const { tool, size, count, finishing, message } = editor;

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
              onClick={() => editor.setTool(t.id)}
            >
              {t.label}
            </button>
          ))}
          <label className="snip-size" title="Marker width">
            Size
            <input type="range" min={MARKER_MIN} max={MARKER_MAX} value={size} onChange={(e) => editor.setSize(Number(e.target.value))} />
            <span className="snip-dot" style={{ width: size, height: size }} />
          </label>
          <button type="button" title="Undo (Ctrl+Z)" disabled={count === 0} onClick={editor.undo}>
            Undo
          </button>
          <button type="button" disabled={count === 0} onClick={editor.clear}>
            Clear
          </button>
        </div>
        <div className="snip-actions">
          <button type="button" onClick={onCancel}>
            Cancel
          </button>
          <button type="button" disabled={finishing !== null} onClick={() => void editor.finish("path")}>
            {finishing === "path" ? "Saving…" : "Path"}
          </button>
          <button type="button" className="is-primary" disabled={finishing !== null} onClick={() => void editor.finish("clipboard")}>
            {finishing === "clipboard" ? "Copying…" : "Clipboard"}
          </button>
        </div>
      </header>
      <div className="snip-stage">
        <canvas ref={editor.canvas} className="snip-canvas" aria-label="Screenshot" {...editor.pointer} />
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
