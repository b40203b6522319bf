// The main window's side of snips: tells the snip window the preferences, asks it to open the
// clipboard picture, and answers a finished or cancelled snip (toast, window to the front, and the
// terminal focused again so the user can paste at once).
import { useEffect } from "react";
import { emit } from "../platform/event";
import { listen, type UnlistenFn } from "../platform/ipc";
import { currentWindow } from "../platform/window";
import { useAppActions, useAppSelector } from "../ui/app-store";
import { useToast } from "../ui/toasts";

/** The event the settings page dispatches to open the clipboard picture. */
export const SNIP_OPEN_CLIPBOARD = "halvex:snip-open-clipboard";
const REFOCUS_DELAY_MS = 80;
const ignore = () => undefined;

function refocusTerminal(): void {
  setTimeout(() => {
    document.querySelector<HTMLElement>(".grid-cell.is-focused .xterm-helper-textarea")?.focus();
  }, REFOCUS_DELAY_MS);
}

async function bringToFront(): Promise<void> {
  const win = currentWindow();
  const minimized = await win.isMinimized().catch(() => false);
  if (minimized) return;
  await win.show().catch(ignore);
  await win.setFocus().catch(ignore);
}

export function SnipController() {
  const enabled = useAppSelector((s) => s.settings.snipEnabled);
  const theme = useAppSelector((s) => s.settings.theme);
  const { setView } = useAppActions();
  const toast = useToast();

  useEffect(() => {
    void emit("snip://preferences-changed", { enabled, theme }).catch(ignore);
  }, [enabled, theme]);

  useEffect(() => {
    const openRequest = () => void emit("snip://open-request").catch(ignore);
    window.addEventListener(SNIP_OPEN_CLIPBOARD, openRequest);
    let live = true;
    const unlisten: UnlistenFn[] = [];
    const on = (event: string, handler: (payload: unknown) => void) =>
      listen(event, (e) => handler(e.payload)).then((off) => (live ? unlisten.push(off) : off()), ignore);
    void on("snip://done", (payload) => {
      const result = (payload ?? {}) as { kind?: string; path?: string };
      setView("workspace");
      toast.show(result.kind === "path" ? `Image path copied: ${result.path ?? ""}` : "Image copied — paste it with Ctrl+V.", "success");
      void bringToFront();
      refocusTerminal();
    });
    void on("snip://open-failed", () => toast.show("Copy or snip an image first, then try again.", "error"));
    void on("snip://closed", refocusTerminal);
    return () => {
      live = false;
      window.removeEventListener(SNIP_OPEN_CLIPBOARD, openRequest);
      for (const off of unlisten) off();
    };
  }, [setView, toast]);

  return null;
}
