// Writes the [bridge] block on the next animation frame after the board changed, and after
// window resizes (at most once per frame). The block's reader lives outside this application.
import { useEffect, useRef } from "react";
import { writeBridgeFile } from "../services/bridge";
import { composeBridgeBlock } from "./model/bridgeBlock";

export interface BridgeSource {
  workspace: string;
  activeId: string | undefined;
  index: number;
  count: number;
  maximized: boolean;
  /** The element whose rectangle is written (focused body, focused cell or the board). */
  target(): Element | null;
}

export function useBridgeBlock(source: BridgeSource, changeKey: string): void {
  const latest = useRef(source);
  latest.current = source;
  const frame = useRef(0);

  useEffect(() => {
    const write = () => {
      frame.current = 0;
      const s = latest.current;
      const el = s.target();
      if (!el) return;
      const r = el.getBoundingClientRect();
      const contents = composeBridgeBlock({
        now: Date.now(),
        workspace: s.workspace,
        activeId: s.activeId,
        index: s.index,
        count: s.count,
        maximized: s.maximized,
        rect: { left: r.left, top: r.top, width: r.width, height: r.height },
        windowWidth: window.innerWidth,
        windowHeight: window.innerHeight,
      });
      if (contents !== null) writeBridgeFile(contents).catch(() => {});
    };
    const schedule = () => {
      if (!frame.current) frame.current = requestAnimationFrame(write);
    };
    schedule();
    window.addEventListener("resize", schedule);
    return () => {
      window.removeEventListener("resize", schedule);
      if (frame.current) cancelAnimationFrame(frame.current);
      frame.current = 0;
    };
  }, [changeKey]);
}
