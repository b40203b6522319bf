import { createRoot } from "react-dom/client";
import { installDragRegions } from "./platform/drag-region";
import { installLinkOpener } from "./platform/opener";
import { currentWindowLabel } from "./platform/window-label";
import "./shell/global.css";
// The frame index.html draws before this script runs is styled by the entry's own style sheet.
import "./shell/chrome/frame.css";

// Each window loads this page once; the label decides what it shows. The snip window must never
// pull in the application module, so both are loaded on demand.
async function start(): Promise<void> {
  // Both windows are frameless and both may show links meant for the desktop's browser.
  installDragRegions();
  installLinkOpener();
  const root = createRoot(document.getElementById("root")!);
  if (currentWindowLabel() === "snip") {
    const { SnipWindow } = await import("./snip/SnipWindow");
    root.render(<SnipWindow />);
  } else {
    const { default: App } = await import("./shell/App");
    root.render(<App />);
  }
}

start().catch(() => {
  // A failed module load renders nothing; the window stays on its background colour.
});
