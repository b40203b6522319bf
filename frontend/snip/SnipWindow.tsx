// The "snip" window's page: hidden while idle, it opens the clipboard picture in the markup
// editor when the main window asks (or when a new clipboard image appears and quick capture is
// on) and hides again once the snip is copied or cancelled. It talks to the main window only
// through "snip://" events.
import { useEffect, useState } from "react";
import { emit } from "../platform/event";
import { listen, type UnlistenFn } from "../platform/ipc";
import { readStorage } from "../platform/local-storage";
import { currentWindow } from "../platform/window";
import { STATE_KEY } from "../state/storageKeys";
import { applyTheme } from "../ui/apply-theme";
import { ResizeHandles } from "../ui/ResizeHandles";
import { readClipboardCapture, type Capture } from "./commands";
import { readSnipPreferences, snipPreferencesOf } from "./model/preferences";
import { SnipSession } from "./model/snipSession";
import { SnipEditor } from "./SnipEditor";
import "./snip.css";

const ignore = () => undefined;

function reveal(): void {
  const win = currentWindow();
  void Promise.all([win.unminimize(), win.show()])
    .then(() => win.setFocus())
    .catch(ignore);
}

export function SnipWindow() {
  const [capture, setCapture] = useState<Capture | null>(null);
  const [loading, setLoading] = useState(false);
  const [session] = useState(
    () =>
      new SnipSession<Capture>({
        readCapture: readClipboardCapture,
        discard: (c) => c.bitmap?.close(),
        sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
        now: () => Date.now(),
        show: setCapture,
        loading: setLoading,
        reveal,
        hide: () => void currentWindow().hide().catch(ignore),
        emit: (event, payload) => void emit(event, payload).catch(ignore),
        later: (task) => setTimeout(task, 0),
      }),
  );

  useEffect(() => {
    const start = readSnipPreferences(readStorage(STATE_KEY));
    session.enabled = start.enabled;
    let clearTheme = applyTheme(start.theme);
    let live = true;
    const unlisten: UnlistenFn[] = [];
    const on = (event: string, handler: (payload: unknown) => void) =>
      listen(event, (e) => handler(e.payload)).then((off) => (live ? unlisten.push(off) : off()), ignore);
    void on("snip://clipboard-changed", () => session.clipboardChanged());
    void on("snip://open-request", () => void session.open({ reportFailure: true, revealEarly: false }));
    void on("snip://close", () => session.closeRequested());
    void on("snip://preferences-changed", (payload) => {
      const prefs = snipPreferencesOf(payload);
      session.enabled = prefs.enabled;
      clearTheme();
      clearTheme = applyTheme(prefs.theme);
    });
    return () => {
      live = false;
      for (const off of unlisten) off();
      clearTheme();
    };
  }, [session]);

  return (
    <div className="snip-root">
      <ResizeHandles />
      {capture ? (
        <SnipEditor
          capture={capture}
          onCancel={() => session.cancel()}
          onWillCopyImage={() => session.willCopyImage()}
          onCopyImageFailed={() => session.copyImageFailed()}
          onComplete={(result) => session.complete(result)}
        />
      ) : (
        <div className="snip-loading" data-drag-region="">
          {loading ? "Loading screenshot…" : null}
        </div>
      )}
    </div>
  );
}
