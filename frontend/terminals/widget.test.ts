const state = vi.hoisted(() => ({
  webglThrows: false,
  lossHandlers: [] as (() => void)[],
  disposedAddons: 0,
  loaded: [] as string[],
}));

vi.mock("@xterm/xterm", () => ({
  Terminal: class {
    constructor(public options: unknown) {}
    loadAddon(a: { kind: string }) {
      state.loaded.push(a.kind);
    }
    open() {}
    dispose() {}
  },
}));
vi.mock("@xterm/addon-fit", () => ({
  FitAddon: class {
    kind = "fit";
  },
}));
vi.mock("@xterm/addon-webgl", () => ({
  WebglAddon: class {
    kind = "webgl";
    constructor() {
      if (state.webglThrows) throw new Error("WebGL2 not supported");
    }
    onContextLoss(fn: () => void) {
      state.lossHandlers.push(fn);
    }
    dispose() {
      state.disposedAddons += 1;
    }
  },
}));

import { createTerminalWidget } from "./widget";

beforeEach(() => {
  state.webglThrows = false;
  state.lossHandlers = [];
  state.disposedAddons = 0;
  state.loaded = [];
});

describe("terminal widget", () => {
  it("prefers the WebGL renderer and drops it for the widget's own after a lost context", () => {
    const w = createTerminalWidget({}, document.createElement("div"));
    expect(state.loaded).toEqual(["fit", "webgl"]);
    expect(w.webgl()).toBe(true);
    state.lossHandlers[0]();
    expect(w.webgl()).toBe(false);
    expect(state.disposedAddons).toBe(1);
    w.dispose();
    expect(state.disposedAddons).toBe(1);
  });

  it("goes on without WebGL when it cannot load", () => {
    state.webglThrows = true;
    const w = createTerminalWidget({}, document.createElement("div"));
    expect(state.loaded).toEqual(["fit"]);
    expect(w.webgl()).toBe(false);
    expect(() => w.dispose()).not.toThrow();
  });
});
