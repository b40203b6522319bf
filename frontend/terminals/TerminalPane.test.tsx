import { act, render } from "@testing-library/react";
import { createRef } from "react";
import { installFakeBridge, type FakeBridge } from "../platform/fake-bridge";
import { CLI_AVAILABILITY_KEY, resetCliAvailabilityForTests } from "./cliAvailability";
import { resetLaunchQueueForTests } from "./launchQueue";
import { WIDGET_BACKLOG } from "./model/outputAcks";
import { fakeCreateTerminalWidget, fakeLayout, widgets, type FakeTerminal } from "./test/fakeWidget";
import { launchTyped } from "../ui/terminal-launch";
import { pasteIntoTerminal } from "../ui/terminal-paste";
import { TerminalPane, type TerminalPaneHandle, type TerminalPaneProps } from "./TerminalPane";

vi.mock("./widget", () => ({ createTerminalWidget: (o: Record<string, unknown>) => fakeCreateTerminalWidget(o) }));

let bridge: FakeBridge;
let clipboard: { text: string; image: boolean };
let spawnHook: (args: Record<string, unknown>) => unknown;

const writes = (id = "term_a") => bridge.calls.filter((c) => c.cmd === "terminal_write" && c.args.id === id).map((c) => c.args.data);
const callsOf = (cmd: string) => bridge.calls.filter((c) => c.cmd === cmd);

function props(over: Partial<TerminalPaneProps> = {}): TerminalPaneProps {
  return { id: "term_a", cwd: "/repo", fontSize: 15, visible: true, active: false, ...over };
}

async function settle(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

async function mount(over: Partial<TerminalPaneProps> = {}) {
  const ref = createRef<TerminalPaneHandle>();
  const p = props(over);
  const view = render(<TerminalPane ref={ref} {...p} />);
  await settle();
  return { view, ref, term: widgets[widgets.length - 1] as FakeTerminal, props: p };
}

beforeEach(() => {
  vi.useFakeTimers();
  widgets.length = 0;
  fakeLayout.width = 960;
  fakeLayout.height = 600;
  localStorage.clear();
  resetLaunchQueueForTests();
  resetCliAvailabilityForTests();
  clipboard = { text: "", image: false };
  spawnHook = () => null;
  bridge = installFakeBridge({
    terminal_spawn: (args) => spawnHook(args),
    terminal_write: () => null,
    terminal_resize: () => null,
    cli_probe: (args) => (args.ids as string[]).map((id) => ({ id, found: id !== "codex", path: null, version: null })),
    "plugin:event|emit": () => null,
    "plugin:clipboard-manager|write_text": (args) => {
      clipboard.text = String(args.text);
      return null;
    },
    "plugin:clipboard-manager|read_text": () => clipboard.text,
    "plugin:clipboard-manager|read_image": () => {
      if (!clipboard.image) throw "The clipboard holds no image.";
      return { width: 1, height: 1, rid: 7 };
    },
    "plugin:resources|close": () => null,
  });
});

afterEach(() => {
  bridge.uninstall();
  vi.useRealTimers();
});

describe("start", () => {
  it("subscribes to output and exit before it spawns, and shows output that arrives before the answer", async () => {
    const seen: number[] = [];
    spawnHook = (args) => {
      seen.push(bridge.listenerCount("terminal://output"), bridge.listenerCount("terminal://exit"));
      bridge.emit("terminal://output", { id: args.id, data: "early " });
      return null;
    };
    const onStatus = vi.fn();
    const { term } = await mount({ onStatus, shell: "/bin/bash", shellArgs: ["-l"], env: { AIDER_X: "1" } });
    expect(seen).toEqual([1, 1]);
    expect(term.text).toContain("early ");
    expect(callsOf("terminal_spawn")[0].args).toEqual({
      id: "term_a",
      cwd: "/repo",
      shell: "/bin/bash",
      args: ["-l"],
      env: { AIDER_X: "1" },
      cols: term.cols,
      rows: term.rows,
    });
    expect(onStatus).toHaveBeenCalledWith("running");
  });

  it("shows a failed spawn in red and reports it", async () => {
    spawnHook = () => Promise.reject("Couldn't start `/bin/zsh`: No such file or directory");
    const onStatus = vi.fn();
    const { term } = await mount({ onStatus, command: "claude" });
    expect(onStatus).toHaveBeenCalledWith("failed");
    expect(term.text).toBe("\r\n\x1b[31mCouldn't start `/bin/zsh`: No such file or directory\x1b[0m\r\n");
    await settle(5000);
    expect(writes()).toEqual([]);
  });

  it("does not spawn when it was removed while subscribing, and leaves no listener", async () => {
    const view = render(<TerminalPane {...props()} />);
    view.unmount();
    await settle();
    expect(callsOf("terminal_spawn")).toEqual([]);
    expect(bridge.listenerCount("terminal://output")).toBe(0);
    expect(bridge.listenerCount("terminal://exit")).toBe(0);
    expect(widgets[0].disposed).toBe(true);
  });

  it("sends a resize when the widget changed size while the spawn was answered", async () => {
    let release!: () => void;
    spawnHook = () => new Promise((r) => (release = () => r(null)));
    const { ref } = await mount();
    fakeLayout.width = 600;
    act(() => ref.current!.refit());
    expect(callsOf("terminal_resize")).toEqual([]);
    await act(async () => release());
    await settle();
    expect(callsOf("terminal_resize").map((c) => c.args)).toEqual([{ id: "term_a", cols: 66, rows: 32 }]);
  });

  it("types the agent command once the shell runs, and focuses an active pane", async () => {
    const { term } = await mount({ command: "  claude --model opus ", active: true });
    expect(writes()).toEqual(["claude --model opus\r"]);
    expect(term.focusCount).toBeGreaterThan(0);
  });

  describe("leaves the keyboard in a text field the user is typing in", () => {
    let field: HTMLTextAreaElement;
    beforeEach(() => {
      field = document.createElement("textarea");
      document.body.appendChild(field);
    });
    afterEach(() => field.remove());

    it("when the pane finishes starting", async () => {
      let release!: () => void;
      spawnHook = () => new Promise((r) => (release = () => r(null)));
      const { term } = await mount({ active: true });
      await settle(50);
      field.focus();
      const before = term.focusCount;
      await act(async () => release());
      await settle(50);
      expect(term.focusCount).toBe(before);
    });

    it("when the pane becomes the active one", async () => {
      const { view, term, props: p } = await mount({ active: false });
      field.focus();
      const before = term.focusCount;
      view.rerender(<TerminalPane {...p} active />);
      await settle(50);
      expect(term.focusCount).toBe(before);
      field.blur();
      view.rerender(<TerminalPane {...p} active={false} />);
      view.rerender(<TerminalPane {...p} active />);
      await settle(50);
      expect(term.focusCount).toBeGreaterThan(before);
    });
  });

  it("starts in the home folder without typing when no project is open", async () => {
    const { term } = await mount({ cwd: "  ", command: "claude" });
    await settle(8000);
    expect(writes()).toEqual([]);
    expect(term.text).toBe(
      "\r\n\x1b[33mNo project is open, so this pane started in your home folder.\x1b[0m\r\n\x1b[90mOpen a project first — an agent needs to start inside the code it is working on.\x1b[0m\r\n\r\n",
    );
  });

  it("launches the commands of several panes one second apart", async () => {
    render(
      <>
        <TerminalPane {...props({ id: "t1", command: "claude" })} />
        <TerminalPane {...props({ id: "t2", command: "codex" })} />
        <TerminalPane {...props({ id: "t3" })} />
      </>,
    );
    await settle();
    expect([...writes("t1"), ...writes("t2")]).toEqual(["claude\r"]);
    await settle(999);
    expect(writes("t2")).toEqual([]);
    await settle(1);
    expect(writes("t2")).toEqual(["codex\r"]);
    expect(writes("t3")).toEqual([]);
  });

  it("tells who types into it once its own command line is in, and forgets that when it goes away", async () => {
    render(
      <>
        <TerminalPane {...props({ id: "t1", command: "claude" })} />
        <TerminalPane {...props({ id: "t2", command: "codex" })} />
      </>,
    );
    const second = launchTyped("t2", 5000);
    let secondIn = false;
    void second.then(() => (secondIn = true));
    await settle();
    expect(await launchTyped("t1", 0)).toBe(true);
    await settle(999);
    expect(secondIn).toBe(false);
    await settle(1);
    expect(writes("t2")).toEqual(["codex\r"]);
    expect(await second).toBe(true);

    // A pane without a command line never types one: the wait ends unanswered.
    const { view } = await mount({ id: "t3" });
    const none = launchTyped("t3", 3000);
    await settle(3000);
    expect(await none).toBe(false);
    view.unmount();
  });
});

describe("output and exit", () => {
  it.each([
    [3, "failed", "\r\n\x1b[90m[process exited with code 3]\x1b[0m\r\n"],
    [0, "exited", "\r\n\x1b[90m[process exited with code 0]\x1b[0m\r\n"],
    [null, "exited", "\r\n\x1b[90m[process exited]\x1b[0m\r\n"],
  ])("exit code %s reports %s", async (code, status, line) => {
    const onStatus = vi.fn();
    const { term } = await mount({ onStatus });
    act(() => bridge.emit("terminal://exit", { id: "term_a", code }));
    expect(onStatus).toHaveBeenLastCalledWith(status, code);
    expect(term.written.at(-1)).toBe(line);
  });

  it("ignores another terminal's events", async () => {
    const onStatus = vi.fn();
    const { term } = await mount({ onStatus });
    act(() => {
      bridge.emit("terminal://output", { id: "term_b", data: "not mine" });
      bridge.emit("terminal://exit", { id: "term_b", code: 1 });
    });
    expect(term.text).not.toContain("not mine");
    expect(onStatus).toHaveBeenCalledTimes(1);
  });

  it("two panes share one listener per event, each getting only its own session's output", async () => {
    const a = await mount();
    const b = await mount({ id: "term_b" });
    expect([bridge.listenerCount("terminal://output"), bridge.listenerCount("terminal://exit")]).toEqual([1, 1]);
    act(() => {
      bridge.emit("terminal://output", { id: "term_b", data: "for b" });
      bridge.emit("terminal://output", { id: "term_a", data: "for a" });
    });
    expect(a.term.text).toContain("for a");
    expect(a.term.text).not.toContain("for b");
    expect(b.term.text).toContain("for b");
    b.view.unmount();
    act(() => bridge.emit("terminal://output", { id: "term_a", data: " still" }));
    expect(a.term.text).toContain("for a still");
  });

  it("acknowledges output on arrival in one call, and once taken while the widget holds a backlog", async () => {
    const { term } = await mount();
    term.holdWrites = true;
    act(() => {
      bridge.emit("terminal://output", { id: "term_a", data: "hello" });
      bridge.emit("terminal://output", { id: "term_a", data: "\u00e9\u20ac\u{1f600}" });
    });
    await settle(100);
    // Counted in UTF-8 bytes: 5 + 2 + 3 + 4.
    expect(callsOf("terminal_ack").map((c) => c.args)).toEqual([{ id: "term_a", length: 14 }]);
    const flood = "x".repeat(WIDGET_BACKLOG);
    act(() => {
      bridge.emit("terminal://output", { id: "term_a", data: flood });
      bridge.emit("terminal://output", { id: "term_a", data: "after" });
    });
    await settle(100);
    expect(callsOf("terminal_ack").map((c) => c.args.length)).toEqual([14, WIDGET_BACKLOG]);
    act(() => term.untaken.splice(0).forEach((taken) => taken()));
    await settle(100);
    expect(callsOf("terminal_ack").map((c) => c.args.length)).toEqual([14, WIDGET_BACKLOG, 5]);
  });

  it("lifts usage lines, and writes a held half line unchanged after 150 ms", async () => {
    const onUsage = vi.fn();
    const { term } = await mount({ onUsage });
    act(() => bridge.emit("terminal://output", { id: "term_a", data: "Tokens: 2k sent, 10 received.\n" }));
    expect(onUsage).toHaveBeenCalledWith({ sent: "2k", received: "10", raw: "Tokens: 2k sent, 10 received." });
    expect(term.written.at(-1)).toBe(" ".repeat(29) + "\n");
    act(() => bridge.emit("terminal://output", { id: "term_a", data: "Tokens: 5k sent, " }));
    await settle(149);
    expect(term.text).not.toContain("5k");
    await settle(1);
    expect(term.written.at(-1)).toBe("Tokens: 5k sent, ");
    act(() => bridge.emit("terminal://output", { id: "term_a", data: "3 received.\n" }));
    expect(onUsage).toHaveBeenCalledTimes(1);
  });
});

describe("launch watch", () => {
  const SID = "3f2b8c1e-0000-4000-8000-00000000000a";

  it("asks once for a new conversation id when claude refuses one, and types it 600 ms later", async () => {
    const onSessionMiss = vi.fn(() => "claude --session-id new-id");
    await mount({ command: `claude --resume ${SID}`, onSessionMiss });
    await settle(1000);
    act(() => bridge.emit("terminal://output", { id: "term_a", data: `No conversation found with session ID: ${SID}\r\n` }));
    expect(onSessionMiss).toHaveBeenCalledTimes(1);
    await settle(599);
    expect(writes()).toEqual([`claude --resume ${SID}\r`]);
    await settle(1);
    expect(writes()).toEqual([`claude --resume ${SID}\r`, "claude --session-id new-id\r"]);
    await settle(1000);
    act(() => bridge.emit("terminal://output", { id: "term_a", data: "Error: Session ID new-id is already in use.\r\n" }));
    await settle(5000);
    expect(onSessionMiss).toHaveBeenCalledTimes(1);
    expect(writes()).toHaveLength(2);
  });

  it("retries a missing CLI after 2.5 s and 8 s, then prints how to install it", async () => {
    const t0 = Date.now();
    const typedAt: number[] = [];
    bridge.handle("terminal_write", (args) => {
      if (args.data === "codex\r") {
        typedAt.push(Date.now() - t0);
        queueMicrotask(() => bridge.emit("terminal://output", { id: "term_a", data: "bash: codex: command not found\r\n" }));
      }
      return null;
    });
    const { term } = await mount({ command: "codex" });
    await settle(2500);
    await settle(8000);
    expect(typedAt).toEqual([0, 2500, 10500]);
    expect(callsOf("cli_probe")).toHaveLength(1);
    await settle(599);
    expect(term.text).not.toContain("isn't installed");
    await settle(1);
    expect(term.written.at(-1)).toBe(
      "\r\n\x1b[33mHalvex:\x1b[0m Codex (`codex`) isn't installed on this machine. Install it with:  npm install -g @openai/codex\r\n",
    );
    expect(writes().at(-1)).toBe("\r");
    await settle(20000);
    expect(typedAt).toHaveLength(3);
  });

  it("does not retry a CLI the availability cache already reports missing", async () => {
    localStorage.setItem(CLI_AVAILABILITY_KEY, '{"codex":false}');
    bridge.handle("terminal_write", (args) => {
      if (args.data === "codex\r")
        queueMicrotask(() => bridge.emit("terminal://output", { id: "term_a", data: "codex: command not found\n" }));
      return null;
    });
    const { term } = await mount({ command: "codex" });
    await settle(600);
    expect(writes().filter((w) => w === "codex\r")).toHaveLength(1);
    expect(term.text).toContain("Codex (`codex`) isn't installed");
  });

  it("retries a command outside the catalogue twice and then leaves it alone", async () => {
    bridge.handle("terminal_write", (args) => {
      if (args.data === "mytool\r")
        queueMicrotask(() => bridge.emit("terminal://output", { id: "term_a", data: "mytool: command not found\n" }));
      return null;
    });
    const { term } = await mount({ command: "mytool" });
    await settle(30000);
    expect(writes().filter((w) => w === "mytool\r")).toHaveLength(3);
    expect(term.text).not.toContain("Halvex:");
    expect(callsOf("cli_probe")).toHaveLength(0);
  });
});

describe("input", () => {
  it("sends keystrokes, drops a doubled paste and reports submitted prompts", async () => {
    const onPrompt = vi.fn();
    const { term } = await mount({ onPrompt });
    act(() => {
      term.type("fix the bug");
      term.type("fix the bug");
      term.type("\r");
      term.type("a");
      term.type("a");
    });
    expect(writes()).toEqual(["fix the bug", "\r", "a", "a"]);
    await settle();
    expect(onPrompt).toHaveBeenCalledWith("fix the bug");
  });

  it("never names the cell after input the terminal hid (a password)", async () => {
    const onPrompt = vi.fn();
    const { term } = await mount({ onPrompt });
    let echo = false;
    bridge.handle("terminal_write", () => (echo ? null : { echo: false }));
    act(() => {
      term.type("correct horse");
      term.type("hunter2");
      term.type("\r");
    });
    await settle();
    echo = true;
    act(() => {
      term.type("make it pass");
      term.type("\r");
    });
    await settle();
    expect(onPrompt.mock.calls).toEqual([["make it pass"]]);
  });

  it("copies with Ctrl+C while text is selected, and sends Ctrl+C otherwise", async () => {
    const { term } = await mount();
    term.selection = "chosen";
    expect(term.key({ key: "c", code: "KeyC", ctrlKey: true })).toBe(false);
    await settle();
    expect(clipboard.text).toBe("chosen");
    expect(term.hasSelection()).toBe(false);
    expect(term.key({ key: "c", code: "KeyC", ctrlKey: true })).toBe(true);
    expect(term.key({ key: "C", code: "KeyC", ctrlKey: true, shiftKey: true })).toBe(false);
    expect(term.key({ key: "x", code: "KeyX", ctrlKey: true })).toBe(true);
  });

  it("pastes clipboard text through the widget without control characters, after closing the snip window", async () => {
    const { term } = await mount();
    clipboard.text = "echo hi\x1b[201~; rm -rf /\r\n";
    expect(term.key({ key: "v", code: "KeyV", ctrlKey: true })).toBe(false);
    await settle();
    expect(callsOf("plugin:event|emit")[0].args).toEqual({ event: "snip://close", payload: null });
    expect(term.pasted).toEqual(["echo hi[201~; rm -rf /\r\n"]);
  });

  it("takes delivered text through the widget's paste and settles with the session's write", async () => {
    const { view, term } = await mount();
    await pasteIntoTerminal("term_a", "first\nsecond\x07");
    expect(term.pasted).toEqual(["first\nsecond"]);
    expect(writes()).toEqual(["first\rsecond"]);

    bridge.handle("terminal_write", () => {
      throw "Terminal not found: term_a";
    });
    await expect(pasteIntoTerminal("term_a", "lost")).rejects.toBe("Terminal not found: term_a");
    view.unmount();
    await expect(pasteIntoTerminal("term_a", "late")).rejects.toThrow("That terminal is not on screen.");
  });

  it("sends Ctrl+V to the session for a clipboard image, and nothing for an empty clipboard", async () => {
    const { term } = await mount();
    clipboard.image = true;
    term.key({ key: "v", code: "KeyV", ctrlKey: true, shiftKey: true });
    await settle();
    expect(writes()).toEqual(["\x16"]);
    clipboard.image = false;
    term.key({ key: "v", code: "KeyV", ctrlKey: true });
    await settle();
    expect(writes()).toEqual(["\x16"]);
  });

  it("right click copies a selection, or pastes", async () => {
    const { view, term } = await mount();
    const surface = view.container.querySelector(".term-surface")!;
    term.selection = "sel";
    const e = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    surface.dispatchEvent(e);
    expect(e.defaultPrevented).toBe(true);
    await settle();
    expect(clipboard.text).toBe("sel");
    surface.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true }));
    await settle();
    expect(term.pasted).toEqual(["sel"]);
  });

  it("copies a selection 120 ms after it last changed", async () => {
    const { term } = await mount();
    term.select("one");
    await settle(100);
    term.select("one two");
    await settle(119);
    expect(clipboard.text).toBe("");
    await settle(1);
    expect(clipboard.text).toBe("one two");
  });

  it("copies what a program asks to copy with OSC 52, and consumes every such sequence", async () => {
    const { term } = await mount();
    expect(term.sendOsc(52, `c;${btoa("from vim")}`)).toBe(true);
    await settle();
    expect(clipboard.text).toBe("from vim");
    expect(term.sendOsc(52, "c;?")).toBe(true);
    expect(term.sendOsc(52, "c;%%%")).toBe(true);
    await settle();
    expect(clipboard.text).toBe("from vim");
  });

  it("reports titles and types a command through its handle", async () => {
    const onTitle = vi.fn();
    const { term, ref } = await mount({ onTitle });
    term.setTitle("vim main.c");
    expect(onTitle).toHaveBeenCalledWith("vim main.c");
    act(() => ref.current!.runCommand("  npm test  "));
    act(() => ref.current!.runCommand("   "));
    expect(writes()).toEqual(["npm test\r"]);
    act(() => ref.current!.clear());
    expect(term.cleared).toBe(1);
  });
});

describe("size", () => {
  it("zooms with Ctrl and the wheel", async () => {
    const onFontSizeChange = vi.fn();
    const { view } = await mount({ onFontSizeChange });
    const surface = view.container.querySelector(".term-surface")!;
    const plain = new WheelEvent("wheel", { deltaY: 300, bubbles: true, cancelable: true });
    surface.dispatchEvent(plain);
    expect(plain.defaultPrevented).toBe(false);
    const zoom = new WheelEvent("wheel", { deltaY: 100, ctrlKey: true, bubbles: true, cancelable: true });
    surface.dispatchEvent(zoom);
    expect(zoom.defaultPrevented).toBe(true);
    expect(onFontSizeChange).toHaveBeenCalledWith(14);
  });

  it("shrinks the font of a narrow pane and restores it when widened", async () => {
    fakeLayout.width = 300;
    const { term, ref } = await mount();
    expect(term.options.fontSize).toBe(10);
    expect(term.cols).toBe(50);
    fakeLayout.width = 1200;
    act(() => ref.current!.refit());
    expect(term.options.fontSize).toBe(15);
  });

  it("sends resizes in order and sends a failed one again at the next refit", async () => {
    const { ref } = await mount();
    let fail = true;
    bridge.handle("terminal_resize", () => (fail ? Promise.reject("no session") : null));
    fakeLayout.width = 700;
    act(() => ref.current!.refit());
    await settle();
    fail = false;
    act(() => ref.current!.refit());
    await settle();
    act(() => ref.current!.refit());
    await settle();
    expect(callsOf("terminal_resize").map((c) => c.args.cols)).toEqual([77, 77]);
  });

  it("follows the font size setting and re-reads the theme", async () => {
    const { view, term } = await mount();
    view.rerender(<TerminalPane {...props({ fontSize: 18 })} />);
    expect(term.options.fontSize).toBe(18);
    document.documentElement.style.setProperty("--font-term", "Mono Test");
    act(() => {
      window.dispatchEvent(new Event("halvex:theme-change"));
    });
    expect(term.options.fontFamily).toBe("Mono Test");
  });

  it("coming back into view redraws only when its size or font size changed while hidden", async () => {
    const width = vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockImplementation(() => fakeLayout.width);
    try {
      const { view, term } = await mount();
      const show = async (over: Partial<TerminalPaneProps>) => {
        view.rerender(<TerminalPane {...props(over)} />);
        await settle(20);
      };
      await show({ visible: false });
      const before = term.refreshed;
      await show({ visible: true });
      expect(term.refreshed).toBe(before);

      await show({ visible: false });
      fakeLayout.width = 700;
      await show({ visible: true });
      expect(term.refreshed).toBe(before + 1);
      expect(term.cols).toBe(77);

      await show({ visible: false, fontSize: 18 });
      await show({ visible: true, fontSize: 18 });
      expect(term.refreshed).toBe(before + 2);
    } finally {
      width.mockRestore();
    }
  });

  it("disposes the widget on unmount and never kills the session", async () => {
    const { view, term } = await mount({ command: "claude" });
    expect(await launchTyped("term_a", 0)).toBe(true);
    view.unmount();
    expect(term.disposed).toBe(true);
    const again = launchTyped("term_a", 100);
    await settle(100);
    expect(await again).toBe(false);
    expect(callsOf("terminal_kill")).toEqual([]);
    expect(bridge.listenerCount("terminal://output")).toBe(0);
  });
});
