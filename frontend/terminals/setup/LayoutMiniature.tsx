// A small drawing of a board's panes, for preset tiles and favourite cards.
import { leafRects, rectStyle, type LayoutNode } from "../model/layout";

export function LayoutMiniature({ layout, className }: { layout: LayoutNode; className?: string }) {
  return (
    <span className={`layout-mini ${className ?? ""}`.trim()} aria-hidden="true">
      {leafRects(layout).map((rect, i) => (
        <span key={i} className="layout-mini-cell" style={rectStyle(rect)} />
      ))}
    </span>
  );
}
