import { useEffect, useState } from "react";
import { currentWindow } from "../../platform/window";

function useMaximized(): boolean {
  const [maximized, setMaximized] = useState(false);
  useEffect(() => {
    const win = currentWindow();
    let alive = true;
    let stop: (() => void) | null = null;
    const read = () =>
      win.isMaximized().then(
        (m) => alive && setMaximized(m),
        () => {},
      );
    void read();
    win
      .onResized(() => void read())
      .then(
        (off) => (alive ? (stop = off) : off()),
        () => {},
      );
    return () => {
      alive = false;
      stop?.();
    };
  }, []);
  return maximized;
}

const glyph = {
  width: 10,
  height: 10,
  viewBox: "0 0 10 10",
  fill: "none",
  stroke: "currentColor",
  strokeWidth: 1,
  "aria-hidden": true,
} as const;

/** Minimise, maximise or restore, and close; window operations that fail leave the window as it is. */
export function WindowButtons() {
  const maximized = useMaximized();
  const win = currentWindow();
  const quietly = (run: () => Promise<void>) => () => void run().catch(() => {});
  const maximizeLabel = maximized ? "Restore" : "Maximize";
  return (
    <div className="window-buttons">
      <button type="button" className="window-btn" aria-label="Minimize" title="Minimize" onClick={quietly(() => win.minimize())}>
        <svg {...glyph}>
          <path d="M0 5.5h10" />
        </svg>
      </button>
      <button
        type="button"
        className="window-btn"
        aria-label={maximizeLabel}
        title={maximizeLabel}
        onClick={quietly(() => win.toggleMaximize())}
      >
        {maximized ? (
          <svg {...glyph}>
            <path d="M2.5 2.5V.5h7v7h-2M.5 2.5h7v7h-7z" />
          </svg>
        ) : (
          <svg {...glyph}>
            <path d="M.5.5h9v9h-9z" />
          </svg>
        )}
      </button>
      <button type="button" className="window-btn window-btn-close" aria-label="Close" title="Close" onClick={quietly(() => win.close())}>
        <svg {...glyph}>
          <path d="M.5.5l9 9M9.5.5l-9 9" />
        </svg>
      </button>
    </div>
  );
}
