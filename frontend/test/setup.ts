// Fills the gaps of jsdom that the front end relies on, and resets shared page state between tests.
import { afterEach } from "vitest";
import { installMatchMedia, resetMedia } from "./media";

installMatchMedia();

class StubResizeObserver implements ResizeObserver {
  constructor(_callback: ResizeObserverCallback) {}
  observe(): void {}
  unobserve(): void {}
  disconnect(): void {}
}
if (!("ResizeObserver" in window)) {
  (window as unknown as { ResizeObserver: typeof ResizeObserver }).ResizeObserver = StubResizeObserver;
}

if (!Element.prototype.scrollIntoView) Element.prototype.scrollIntoView = function scrollIntoView() {};
if (!document.elementFromPoint) document.elementFromPoint = () => null;

// Pointer capture: remembered per element so code that checks it sees a consistent answer.
const captured = new WeakMap<Element, Set<number>>();
Element.prototype.setPointerCapture = function setPointerCapture(id: number) {
  if (!captured.has(this)) captured.set(this, new Set());
  captured.get(this)!.add(id);
};
Element.prototype.releasePointerCapture = function releasePointerCapture(id: number) {
  captured.get(this)?.delete(id);
};
Element.prototype.hasPointerCapture = function hasPointerCapture(id: number) {
  return captured.get(this)?.has(id) ?? false;
};

// The web view's own clipboard, kept in memory.
let clipboardText = "";
export const webClipboard = {
  get text() {
    return clipboardText;
  },
  set text(value: string) {
    clipboardText = value;
  },
};
Object.defineProperty(navigator, "clipboard", {
  configurable: true,
  value: {
    readText: async () => clipboardText,
    writeText: async (text: string) => {
      clipboardText = text;
    },
  },
});

afterEach(() => {
  resetMedia();
  clipboardText = "";
  localStorage.clear();
  sessionStorage.clear();
  document.documentElement.removeAttribute("style");
  document.documentElement.removeAttribute("data-theme");
  document.documentElement.removeAttribute("data-theme-id");
});
