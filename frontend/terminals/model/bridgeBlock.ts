// The [bridge] block of bridge.ini: where the focused terminal sits on screen, for a reader outside
// this application.

export interface BridgeRect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface BridgeInput {
  now: number;
  workspace: string;
  activeId: string | null | undefined;
  index: number;
  count: number;
  maximized: boolean;
  /** The target's rectangle in window pixels. */
  rect: BridgeRect;
  windowWidth: number;
  windowHeight: number;
}

/** The block's text (CR LF lines), or null when the target has no area (the grid is hidden). */
export function composeBridgeBlock(b: BridgeInput): string | null {
  const { left, top, width, height } = b.rect;
  if (!(width > 0) || !(height > 0)) return null;
  const W = b.windowWidth > 0 ? b.windowWidth : 1;
  const H = b.windowHeight > 0 ? b.windowHeight : 1;
  const f = (v: number) => v.toFixed(5);
  const lines = [
    "[bridge]",
    `ts=${b.now}`,
    "app=halvex-desktop",
    `workspace=${b.workspace}`,
    `activeId=${b.activeId ?? ""}`,
    `index=${b.index}`,
    `count=${b.count}`,
    `maximized=${b.maximized ? 1 : 0}`,
    `centerXFrac=${f((left + 0.5 * width) / W)}`,
    `centerYFrac=${f((top + 0.42 * height) / H)}`,
    `bodyLeftFrac=${f(left / W)}`,
    `bodyTopFrac=${f(top / H)}`,
    `bodyWidthFrac=${f(width / W)}`,
    `bodyHeightFrac=${f(height / H)}`,
  ];
  return lines.join("\r\n") + "\r\n";
}
