import { installFakeBridge, type FakeBridge } from "../platform/fake-bridge";
import {
  checkClaudeSessions,
  killTerminal,
  onTerminalBusy,
  onAnyTerminalExit,
  onAnyTerminalOutput,
  type TerminalChunk,
  probeClis,
  readTerminalSnapshot,
  sendTerminalInput,
  sendTerminalResize,
  startTerminal,
} from "./commands";

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge({
    terminal_spawn: () => null,
    terminal_write: () => null,
    terminal_resize: () => null,
    terminal_kill: () => null,
    terminal_snapshot: () => "hi",
    cli_probe: () => [],
    claude_sessions_exist: () => [],
  });
});
afterEach(() => bridge.uninstall());

describe("terminal command wrappers", () => {
  it.each([
    [
      { id: "t", cwd: "/p", shell: "  ", shellArgs: [], cols: 80, rows: 24 },
      { id: "t", cwd: "/p", shell: null, args: null, env: null, cols: 80, rows: 24 },
    ],
    [
      { id: "t", cwd: "", shell: "/bin/bash", shellArgs: ["-l"], env: { AIDER_X: "1" }, cols: 10, rows: 5 },
      { id: "t", cwd: "", shell: "/bin/bash", args: ["-l"], env: { AIDER_X: "1" }, cols: 10, rows: 5 },
    ],
  ])("spawn %j", async (request, args) => {
    await startTerminal(request);
    expect(bridge.calls[0]).toEqual({ cmd: "terminal_spawn", args });
  });

  it("passes the other commands' arguments", async () => {
    await sendTerminalInput("t", "ls\r");
    await sendTerminalResize("t", 100, 30);
    await killTerminal("t");
    await expect(readTerminalSnapshot("t", 40)).resolves.toBe("hi");
    await probeClis(["claude"], false);
    await checkClaudeSessions(["x"]);
    expect(bridge.calls.map((c) => [c.cmd, c.args])).toEqual([
      ["terminal_write", { id: "t", data: "ls\r" }],
      ["terminal_resize", { id: "t", cols: 100, rows: 30 }],
      ["terminal_kill", { id: "t" }],
      ["terminal_snapshot", { id: "t", maxRows: 40 }],
      ["cli_probe", { ids: ["claude"], withVersion: false }],
      ["claude_sessions_exist", { ids: ["x"] }],
    ]);
  });

  it("rejects with the command's own sentence", async () => {
    bridge.handle("terminal_write", () => Promise.reject("That terminal session is no longer running."));
    await expect(sendTerminalInput("t", "x")).rejects.toBe("That terminal session is no longer running.");
  });

  it("passes each event with its session's id, a non-number exit code as null, and nothing after unlisten", async () => {
    const out: [string, string][] = [];
    const codes: [string, number | null][] = [];
    const busy: [string, boolean][] = [];
    const un = await onAnyTerminalOutput((id, d) => out.push([id, d.text()]));
    await onAnyTerminalExit((id, c) => codes.push([id, c]));
    await onTerminalBusy((id, b) => busy.push([id, b]));
    bridge.emit("terminal://output", { id: "b", data: "one" });
    bridge.emit("terminal://output", { id: "a", data: "two" });
    bridge.emit("terminal://output", { data: "no id" });
    bridge.emit("terminal://exit", { id: "a", code: null });
    bridge.emit("terminal://exit", { id: "a", code: 3 });
    bridge.emit("terminal://exit", { id: "a", code: "3" });
    bridge.emit("terminal://busy", { id: "z", busy: true });
    un();
    bridge.emit("terminal://output", { id: "a", data: "after" });
    expect(out).toEqual([
      ["b", "one"],
      ["a", "two"],
    ]);
    expect(codes).toEqual([
      ["a", null],
      ["a", 3],
      ["a", null],
    ]);
    expect(busy).toEqual([["z", true]]);
  });

  it("hands output over as the bytes that came, decoding its text only when asked", async () => {
    const chunks: TerminalChunk[] = [];
    await onAnyTerminalOutput((_id, chunk) => chunks.push(chunk));
    const bytes = new TextEncoder().encode("caf\u00e9 \u{1f600}");
    let reads = 0;
    const payload = {
      id: "a",
      get data() {
        reads += 1;
        return new TextDecoder().decode(bytes);
      },
    };
    bridge.emit("terminal://output", payload, bytes);
    // Without bytes (another sender), the text is encoded once.
    bridge.emit("terminal://output", { id: "b", data: "\u00e9" });
    expect(chunks[0].bytes).toBe(bytes);
    expect(reads).toBe(0);
    expect(chunks[0].text()).toBe("caf\u00e9 \u{1f600}");
    expect([...chunks[1].bytes]).toEqual([0xc3, 0xa9]);
    expect(chunks[1].text()).toBe("\u00e9");
  });
});
