// Re-renders during a burst of busy flags: the whole main window with eight panes on the board,
// 200 busy flags set and cleared in turn across the panes, each its own dispatch (as the native
// side's "terminal://busy" events arrive). The board and the window are each wrapped in a React
// profiler; the commits and the time React spent rendering them are printed after the run.
import { act, cleanup } from "@testing-library/react";
import { Profiler, type ProfilerOnRenderCallback } from "react";
import { afterAll, bench, describe, vi } from "vitest";
import { STATE_KEY } from "../state";
import { AppShell } from "../shell/chrome/AppShell";
import "../shell/register-views";
import { TerminalGrid } from "../terminals/TerminalGrid";
import { fakeCreateTerminalWidget } from "../terminals/test/fakeWidget";
import { renderApp, settle } from "../test/render-app";
import { registerShellView } from "../ui/slots";

vi.mock("../terminals/widget", () => ({ createTerminalWidget: (o: Record<string, unknown>) => fakeCreateTerminalWidget(o) }));

const PANES = 8;
const FLAGS = 200;

const totals = { bursts: 0, burstMs: 0, boardCommits: 0, boardMs: 0, windowCommits: 0, windowMs: 0 };
let counting = false;
const onBoard: ProfilerOnRenderCallback = (_id, _phase, ms) => {
  if (!counting) return;
  totals.boardCommits += 1;
  totals.boardMs += ms;
};
const onWindow: ProfilerOnRenderCallback = (_id, _phase, ms) => {
  if (!counting) return;
  totals.windowCommits += 1;
  totals.windowMs += ms;
};

registerShellView("TerminalGrid", function ProfiledBoard() {
  return (
    <Profiler id="board" onRender={onBoard}>
      <TerminalGrid />
    </Profiler>
  );
});

const answers = {
  terminal_spawn: () => null,
  terminal_write: () => null,
  terminal_resize: () => null,
  terminal_kill: () => null,
  claude_sessions_exist: () => [],
  git_status_brief: () => ({ branch: "main", dirty: 0 }),
  bridge_write: () => null,
  cli_probe: () => [],
  halvexos_url: () => "http://127.0.0.1:5280",
  halvexos_token: () => "",
  "plugin:http|fetch": () => ({ status: 204 }),
};

describe("busy flags", () => {
  bench(
    `${FLAGS} busy flags across ${PANES} panes, whole window mounted`,
    async () => {
      localStorage.clear();
      localStorage.setItem(
        STATE_KEY,
        JSON.stringify({ workspaces: [{ id: "ws_1", name: "One", path: "/tmp/one" }], activeWorkspaceId: "ws_1" }),
      );
      const harness = await renderApp(
        answers,
        <Profiler id="window" onRender={onWindow}>
          <AppShell />
        </Profiler>,
      );
      const ids: string[] = [];
      act(() => {
        for (let i = 0; i < PANES; i++) ids.push(harness.app().actions.addTerminal("ws_1").id);
      });
      await settle();
      counting = true;
      const started = performance.now();
      for (let i = 0; i < FLAGS; i++) {
        const id = ids[i % PANES];
        act(() => harness.app().actions.setTerminalBusy(id, Math.floor(i / PANES) % 2 === 0));
      }
      totals.burstMs += performance.now() - started;
      counting = false;
      totals.bursts += 1;
      harness.unmount();
      cleanup();
    },
    { iterations: 10 },
  );
});

afterAll(() => {
  const per = (n: number) => (n / totals.bursts).toFixed(1);
  console.log(
    `per burst of ${FLAGS} flags: ${per(totals.burstMs)} ms in all; board ${per(totals.boardCommits)} commits, ${per(totals.boardMs)} ms rendering; ` +
      `window ${per(totals.windowCommits)} commits, ${per(totals.windowMs)} ms rendering`,
  );
});
