// The terminal widget (xterm.js) with its fit add-on, its row printer and, when it loads, its
// WebGL renderer. A lost WebGL context, or a renderer that cannot load, leaves the widget on its
// own renderer.
import { FitAddon } from "@xterm/addon-fit";
import { WebglAddon } from "@xterm/addon-webgl";
import { Terminal, type ITerminalOptions } from "@xterm/xterm";
import "@xterm/xterm/css/xterm.css";
import { installRowPrinter } from "./rowPrinter";

export interface TerminalWidget {
  term: Terminal;
  fit: FitAddon;
  /** Whether the WebGL renderer is in use. */
  webgl(): boolean;
  dispose(): void;
}

export function createTerminalWidget(options: ITerminalOptions, host: HTMLElement): TerminalWidget {
  const term = new Terminal(options);
  installRowPrinter(term);
  const fit = new FitAddon();
  term.loadAddon(fit);
  term.open(host);

  let renderer: WebglAddon | null = null;
  try {
    renderer = new WebglAddon();
    const addon = renderer;
    addon.onContextLoss(() => {
      if (renderer !== addon) return;
      renderer = null;
      try {
        addon.dispose();
      } catch {
        // The widget falls back to its own renderer either way.
      }
    });
    term.loadAddon(addon);
  } catch {
    renderer = null;
  }

  return {
    term,
    fit,
    webgl: () => renderer !== null,
    dispose() {
      try {
        renderer?.dispose();
      } catch {
        // Already gone with its context.
      }
      renderer = null;
      term.dispose();
    },
  };
}
