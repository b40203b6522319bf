// One terminal pane: a terminal view bound to one native session for the life of one id. It
// never kills its session; closing a cell, switching its CLI and removing a project do that.
import { forwardRef, useEffect, useImperativeHandle, useRef, useState } from "react";
import { registerPasteTarget } from "../ui/terminal-paste";
import { clickLine, dragLine, MIN_THUMB_PX } from "./model/paneSizing";
import type { PaneProps } from "./paneProps";
import { TerminalSession } from "./terminalSession";
import { TerminalView, type ScrollbarGeometry } from "./terminalView";
import { typingElsewhere } from "./focusRules";
import "./terminals.css";

export type { PaneProps as TerminalPaneProps, PaneStatus } from "./paneProps";

export interface TerminalPaneHandle {
  clear(): void;
  focus(): void;
  refit(): void;
  runCommand(text: string): void;
}

const RESIZE_DEBOUNCE_MS = 60;

export const TerminalPane = forwardRef<TerminalPaneHandle, PaneProps>(function TerminalPane(props, ref) {
  const surfaceRef = useRef<HTMLDivElement>(null);
  const trackRef = useRef<HTMLDivElement>(null);
  const latest = useRef(props);
  latest.current = props;
  const controllerRef = useRef<TerminalView | null>(null);
  const sessionRef = useRef<TerminalSession | null>(null);
  const [thumb, setThumb] = useState<ScrollbarGeometry | null>(null);

  useImperativeHandle(
    ref,
    () => ({
      clear: () => controllerRef.current?.clear(),
      focus: () => controllerRef.current?.focus(),
      refit: () => controllerRef.current?.refit(),
      runCommand: (text) => {
        const view = controllerRef.current;
        if (!text.trim() || !view?.term) return;
        view.focus();
        sessionRef.current?.runCommand(text);
      },
    }),
    [],
  );

  // The pane lives for one id: a new id is a new pane (the grid keys cells by id).
  useEffect(() => {
    const host = surfaceRef.current!;
    const props = () => latest.current;
    let session: TerminalSession | null = null;
    const controller = new TerminalView(host, props, {
      input: (data) => session?.input(data),
      pasteImage: () => session?.pasteImage(),
      resized: (cols, rows) => session?.resized(cols, rows),
      scrollbar: setThumb,
    });
    session = new TerminalSession(props, controller);
    controllerRef.current = controller;
    sessionRef.current = session;
    controller.create();
    void session.start();
    const unregisterPaste = registerPasteTarget(props().id, (text) => controller.pasteText(text));

    let resizeTimer: ReturnType<typeof setTimeout> | null = null;
    const observer = new ResizeObserver(() => {
      if (resizeTimer) clearTimeout(resizeTimer);
      resizeTimer = setTimeout(() => {
        resizeTimer = null;
        if (latest.current.visible) controller.refit();
      }, RESIZE_DEBOUNCE_MS);
    });
    observer.observe(host);
    const onTheme = () => controller.themeChanged();
    window.addEventListener("halvex:theme-change", onTheme);
    let alive = true;
    document.fonts?.ready.then(() => {
      if (alive) controller.refit();
    });

    return () => {
      alive = false;
      unregisterPaste();
      if (resizeTimer) clearTimeout(resizeTimer);
      observer.disconnect();
      window.removeEventListener("halvex:theme-change", onTheme);
      session.dispose();
      controller.dispose();
      controllerRef.current = null;
      sessionRef.current = null;
    };
  }, []);

  useEffect(() => {
    if (props.visible) controllerRef.current?.shown();
  }, [props.visible]);

  const firstSize = useRef(true);
  useEffect(() => {
    if (firstSize.current) {
      firstSize.current = false;
      return;
    }
    if (latest.current.visible) controllerRef.current?.fontSizeChanged();
  }, [props.fontSize]);

  useEffect(() => {
    if (!props.active || !props.visible) return;
    const frame = requestAnimationFrame(() => {
      if (!typingElsewhere()) controllerRef.current?.focus();
    });
    return () => cancelAnimationFrame(frame);
  }, [props.active, props.visible]);

  const onThumbDown = (e: React.PointerEvent<HTMLDivElement>) => {
    const controller = controllerRef.current;
    const track = trackRef.current;
    const state = controller?.scrollState();
    if (!controller || !track || !state || e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    const startY = e.clientY;
    const startLine = state.viewportY;
    const trackPx = track.getBoundingClientRect().height;
    const thumbPx = Math.max(MIN_THUMB_PX, (thumb?.height ?? 0) * trackPx);
    document.documentElement.classList.add("is-term-scrolling");
    const move = (ev: PointerEvent) => controller.scrollToLine(dragLine(startLine, ev.clientY - startY, trackPx, thumbPx, state.baseY));
    const up = () => {
      document.documentElement.classList.remove("is-term-scrolling");
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  const onTrackDown = (e: React.PointerEvent<HTMLDivElement>) => {
    const controller = controllerRef.current;
    const state = controller?.scrollState();
    if (!controller || !state || e.target !== e.currentTarget) return;
    const rect = e.currentTarget.getBoundingClientRect();
    const fraction = rect.height > 0 ? (e.clientY - rect.top) / rect.height : 0;
    controller.scrollToLine(clickLine(fraction, state));
  };

  return (
    <div className="term-pane">
      <div className="term-surface" ref={surfaceRef} />
      {thumb && (
        <div className="term-scrollbar" ref={trackRef} onPointerDown={onTrackDown}>
          <div
            className="term-scroll-thumb"
            style={{ top: `${thumb.top * 100}%`, height: `max(${MIN_THUMB_PX}px, ${thumb.height * 100}%)` }}
            onPointerDown={onThumbDown}
          />
        </div>
      )}
    </div>
  );
});
