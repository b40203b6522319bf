// The handle of the window this page runs in. Every call acts on the calling window only; the
// native side checks each one against that window's permission list.
import { invoke, listen, type UnlistenFn } from "./ipc";
import { currentWindowLabel } from "./window-label";

export type ResizeDirection = "East" | "North" | "NorthEast" | "NorthWest" | "South" | "SouthEast" | "SouthWest" | "West";

export const resizeDirections: readonly ResizeDirection[] = [
  "North",
  "South",
  "West",
  "East",
  "NorthWest",
  "NorthEast",
  "SouthWest",
  "SouthEast",
];

export interface PhysicalSize {
  width: number;
  height: number;
}

/** Handed to close-request handlers; calling `preventDefault` keeps the window open. */
export interface CloseRequestedEvent {
  preventDefault(): void;
  readonly defaultPrevented: boolean;
}

export type CloseRequestedHandler = (event: CloseRequestedEvent) => void | Promise<void>;

export interface WindowHandle {
  readonly label: string;
  minimize(): Promise<void>;
  unminimize(): Promise<void>;
  maximize(): Promise<void>;
  unmaximize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  isMaximized(): Promise<boolean>;
  isMinimized(): Promise<boolean>;
  isFocused(): Promise<boolean>;
  isVisible(): Promise<boolean>;
  show(): Promise<void>;
  hide(): Promise<void>;
  setFocus(): Promise<void>;
  /** Asks to close: the close-request handlers run first and may keep the window open. */
  close(): Promise<void>;
  /** Closes at once, without a close request. */
  destroy(): Promise<void>;
  startDragging(): Promise<void>;
  startResizeDragging(direction: ResizeDirection): Promise<void>;
  innerSize(): Promise<PhysicalSize>;
  scaleFactor(): Promise<number>;
  title(): Promise<string>;
  onResized(handler: (size: PhysicalSize) => void): Promise<UnlistenFn>;
  onFocusChanged(handler: (focused: boolean) => void): Promise<UnlistenFn>;
  onMaximizedChanged(handler: (maximized: boolean) => void): Promise<UnlistenFn>;
  onCloseRequested(handler: CloseRequestedHandler): Promise<UnlistenFn>;
}

const CLOSE_REQUESTED = "window://close-requested";

function windowCommand<T = void>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return invoke<T>(`plugin:window|${command}`, args);
}

// The native side sends a close request to the page only while the page listens for it, and
// otherwise destroys the window itself. So the page holds one native subscription while it has at
// least one handler, runs all handlers for each request, and destroys the window unless one of
// them kept it open.
class CloseRequests {
  private handlers = new Set<CloseRequestedHandler>();
  private subscription: Promise<UnlistenFn> | null = null;

  constructor(private readonly destroy: () => Promise<void>) {}

  async add(handler: CloseRequestedHandler): Promise<UnlistenFn> {
    this.handlers.add(handler);
    if (!this.subscription) {
      this.subscription = listen(CLOSE_REQUESTED, () => void this.run());
      this.subscription.catch(() => {
        this.subscription = null;
      });
    }
    try {
      await this.subscription;
    } catch (e) {
      this.handlers.delete(handler);
      throw e;
    }
    let removed = false;
    return () => {
      if (removed) return;
      removed = true;
      this.handlers.delete(handler);
      if (this.handlers.size === 0 && this.subscription) {
        const pending = this.subscription;
        this.subscription = null;
        pending.then((off) => off()).catch(() => {});
      }
    };
  }

  private async run(): Promise<void> {
    let prevented = false;
    const event: CloseRequestedEvent = {
      preventDefault() {
        prevented = true;
      },
      get defaultPrevented() {
        return prevented;
      },
    };
    for (const handler of [...this.handlers]) {
      try {
        await handler(event);
      } catch (e) {
        // A failing handler must not leave the user with a window that cannot be closed.
        console.error("close-request handler failed:", e);
      }
    }
    if (!prevented) await this.destroy().catch(() => {});
  }
}

/** A fresh handle for the window with this label (pages use `currentWindow`). */
export function createWindowHandle(label: string): WindowHandle {
  const destroy = () => windowCommand("destroy");
  const closeRequests = new CloseRequests(destroy);
  return {
    label,
    minimize: () => windowCommand("minimize"),
    unminimize: () => windowCommand("unminimize"),
    maximize: () => windowCommand("maximize"),
    unmaximize: () => windowCommand("unmaximize"),
    toggleMaximize: () => windowCommand("toggle_maximize"),
    isMaximized: () => windowCommand<boolean>("is_maximized").then(Boolean),
    isMinimized: () => windowCommand<boolean>("is_minimized").then(Boolean),
    isFocused: () => windowCommand<boolean>("is_focused").then(Boolean),
    isVisible: () => windowCommand<boolean>("is_visible").then(Boolean),
    show: () => windowCommand("show"),
    hide: () => windowCommand("hide"),
    setFocus: () => windowCommand("set_focus"),
    close: () => windowCommand("close"),
    destroy,
    startDragging: () => windowCommand("start_dragging"),
    startResizeDragging: (direction) => windowCommand("start_resize_dragging", { direction }),
    innerSize: () => windowCommand<PhysicalSize>("inner_size"),
    scaleFactor: () => windowCommand<number>("scale_factor"),
    title: () => windowCommand<string>("title"),
    onResized: (handler) =>
      listen<PhysicalSize>("window://resized", (e) => handler({ width: e.payload?.width ?? 0, height: e.payload?.height ?? 0 })),
    onFocusChanged: (handler) => listen<{ focused?: boolean }>("window://focus", (e) => handler(Boolean(e.payload?.focused))),
    onMaximizedChanged: (handler) => listen<{ maximized?: boolean }>("window://maximized", (e) => handler(Boolean(e.payload?.maximized))),
    onCloseRequested: (handler) => closeRequests.add(handler),
  };
}

let current: WindowHandle | null = null;

/** The handle of this page's own window (one per page). */
export function currentWindow(): WindowHandle {
  const label = currentWindowLabel();
  if (!current || current.label !== label) current = createWindowHandle(label);
  return current;
}
