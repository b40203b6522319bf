import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../platform/fake-bridge";
import { forgetLaunch, noteLaunchTyped } from "../ui/terminal-launch";
import { evenGrid, type LayoutNode } from "../terminals/model/layout";
import type { DirectorReply, MissionChip } from "./model/director";
import { VoiceDirector, type DirectorHost } from "./VoiceDirector";

let fake: FakeBridge;
let director: VoiceDirector | null = null;
let replies: (DirectorReply | string)[];
let missions: MissionChip[][];
let opened: { name: string; command: string; id: string }[];
let closed: string[];
let layouts: LayoutNode[];
let focused: number;
let hostOn: boolean;
let screens: Record<string, string>;

const reply = (patch: Partial<DirectorReply>): DirectorReply => ({
  say: null,
  actions: [],
  layout: null,
  missionLabel: null,
  done: true,
  ...patch,
});

function makeHost(): DirectorHost | null {
  if (!hostOn) return null;
  return {
    workspace: { id: "ws_1", name: "shop", path: "/w/shop" },
    openTerminal: ({ name, command }) => {
      const id = `term_${opened.length + 1}`;
      opened.push({ name, command, id });
      return { id };
    },
    closeTerminal: (id) => closed.push(id),
    focusWorkspace: () => (focused += 1),
    setLayout: (tree) => layouts.push(tree),
    baseTerminalCount: 3,
  };
}

const calls = (cmd: string) => fake.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const writes = () => calls("terminal_write").map((a) => [a.id, a.data]);
const advance = (ms: number) => vi.advanceTimersByTimeAsync(ms);

beforeEach(() => {
  vi.useFakeTimers();
  replies = [];
  missions = [];
  opened = [];
  closed = [];
  layouts = [];
  focused = 0;
  hostOn = true;
  screens = {};
  fake = installFakeBridge({
    agent_cancel: () => null,
    agent_say: () => null,
    agent_director_turn: () => {
      const next = replies.shift();
      if (next === undefined || typeof next === "string") throw next ?? "no reply scripted";
      return next;
    },
    terminal_write: () => null,
    terminal_snapshot: ({ id }) => {
      if (!(String(id) in screens)) throw "That terminal session is no longer running.";
      return screens[String(id)];
    },
  });
  director = new VoiceDirector(makeHost, (list) => missions.push(list));
});

afterEach(() => {
  for (const { id } of opened) forgetLaunch(id);
  director?.dispose();
  director = null;
  fake.uninstall();
  vi.useRealTimers();
});

describe("VoiceDirector", () => {
  it("sends nothing for blank text, and drops text without a project after cancelling", async () => {
    director!.submit("  \n ");
    await advance(10);
    expect(fake.calls).toEqual([]);
    hostOn = false;
    director!.submit("open a terminal");
    await advance(10);
    expect(fake.calls.map((c) => c.cmd)).toEqual(["agent_cancel"]);
  });

  it("opens panes, lays out the board, types prompts and announces the finished mission", async () => {
    screens = { term_1: "  fixed   \nall green\t\n\n", term_2: "web ok" };
    replies.push(
      reply({
        say: "On it.",
        missionLabel: "  Fix login  ",
        layout: "main-left",
        actions: [
          { op: "open_terminal", handle: " api ", name: "API", prompt: "line1\r\nline2\n\nline3" },
          { op: "open_terminal", handle: "web" },
          { op: "open_terminal", handle: "  " },
          "not an action",
        ],
      }),
    );
    director!.submit("  fix the login  ");
    await advance(0);
    expect(calls("agent_director_turn")[0].input).toEqual({
      userText: "fix the login",
      workspace: { name: "shop", path: "/w/shop", terminals: [] },
      missions: [],
    });
    expect(focused).toBe(1);
    expect(opened).toEqual([
      { name: "API", command: "claude", id: "term_1" },
      { name: "web", command: "claude", id: "term_2" },
    ]);
    // Three panes were there before; the two new ones make five: the lead beside a grid of four.
    expect(layouts).toEqual([{ kind: "split", dir: "col", sizes: [0.55, 0.45], children: [{ kind: "leaf" }, evenGrid(4, 0.7)] }]);
    expect(missions.at(-1)).toEqual([{ id: "m1", label: "Fix login", status: "running" }]);

    // The new pane types its command line, the program prints its banner, then goes quiet: typed
    // 1.5 s after the command line.
    noteLaunchTyped("term_1");
    fake.emit("terminal://output", { id: "term_1", data: "claude\r\n> " });
    await advance(1400);
    expect(writes()).toEqual([]);
    await advance(200);
    expect(writes()).toEqual([["term_1", "line1 line2 line3"]]);
    await advance(60);
    expect(writes()).toEqual([
      ["term_1", "line1 line2 line3"],
      ["term_1", "\r"],
    ]);

    // Neither pane goes busy: finished 8 s after the prompt.
    await advance(7000);
    expect(missions.at(-1)![0].status).toBe("running");
    await advance(1500);
    expect(missions.at(-1)).toEqual([{ id: "m1", label: "Fix login", status: "done" }]);
    expect(calls("terminal_snapshot")).toEqual([
      { id: "term_1", maxRows: 40 },
      { id: "term_2", maxRows: 40 },
    ]);
    await advance(0);
    expect(calls("agent_say")).toEqual([{ text: "Heads up — the Fix login task just finished. Say the word for the rundown." }]);

    // The next turn carries the panes and the mission's results.
    replies.push(reply({ say: "Both done." }));
    director!.submit("brief me");
    await advance(0);
    expect(calls("agent_director_turn")[1].input).toEqual({
      userText: "brief me",
      workspace: {
        name: "shop",
        path: "/w/shop",
        terminals: [
          { handle: "api", name: "API", busy: false, status: "starting" },
          { handle: "web", name: "web", busy: false, status: "starting" },
        ],
      },
      missions: [{ id: "m1", label: "Fix login", status: "done", result: "[api]\n  fixed\nall green\n\n[web]\nweb ok" }],
    });
  });

  it("waits for a pane that went busy to go idle, and a follow-up prompt restarts that wait", async () => {
    screens = { term_1: "" };
    replies.push(reply({ actions: [{ op: "open_terminal", handle: "api" }] }));
    director!.submit("go");
    await advance(0);
    fake.emit("terminal://busy", { id: "term_1", busy: true });
    await advance(9000);
    expect(missions.at(-1)![0].status).toBe("running");

    replies.push(
      reply({
        actions: [
          { op: "prompt_terminal", handle: "api", text: "and the tests\n" },
          { op: "prompt_terminal", handle: "nope", text: "x" },
        ],
      }),
    );
    director!.submit("also the tests");
    await advance(0);
    await advance(60);
    expect(writes()).toEqual([
      ["term_1", "and the tests"],
      ["term_1", "\r"],
    ]);
    fake.emit("terminal://busy", { id: "term_1", busy: false });
    // The follow-up cleared the busy history: idle now counts as never busy since the prompt.
    await advance(7000);
    expect(missions.at(-1)![0].status).toBe("running");
    await advance(1500);
    expect(missions.at(-1)![0].status).toBe("done");
  });

  it("ends a mission whose pane exited as needing attention, and says so", async () => {
    screens = { term_1: "boom" };
    replies.push(reply({ missionLabel: "deploy", actions: [{ op: "open_terminal", handle: "api", prompt: "deploy" }] }));
    director!.submit("deploy");
    await advance(0);
    fake.emit("terminal://exit", { id: "term_1", code: 1 });
    await advance(13000);
    expect(writes()).toEqual([]);
    expect(missions.at(-1)).toEqual([{ id: "m1", label: "deploy", status: "needs_attention" }]);
    await advance(0);
    expect(calls("agent_say")).toEqual([{ text: "Heads up — the deploy task hit a snag. Say the word and I'll walk you through it." }]);
  });

  it("prompts a pane whose output began before the wait and stayed quiet after 12 s", async () => {
    replies.push(reply({ actions: [{ op: "open_terminal", handle: "api", prompt: "hi" }] }));
    noteLaunchTyped("term_1");
    director!.submit("go");
    await advance(11900);
    expect(writes()).toEqual([]);
    await advance(100);
    expect(writes()).toEqual([["term_1", "hi"]]);
  });

  it("types into a new pane only once the pane has typed its own command line, or after 20 s", async () => {
    replies.push(
      reply({
        actions: [
          { op: "open_terminal", handle: "api", prompt: "echo api" },
          { op: "open_terminal", handle: "web", prompt: "echo web" },
        ],
      }),
    );
    director!.submit("go");
    await advance(0);
    // Both shells show their prompt and go quiet, but neither pane has typed its command yet: a
    // prompt typed now would run with the command line appended to it.
    fake.emit("terminal://output", { id: "term_1", data: "$ " });
    fake.emit("terminal://output", { id: "term_2", data: "$ " });
    await advance(5000);
    expect(writes()).toEqual([]);

    noteLaunchTyped("term_1");
    fake.emit("terminal://output", { id: "term_1", data: "claude\r\nbash: claude: command not found\r\n$ " });
    await advance(1400);
    expect(writes()).toEqual([]);
    await advance(200);
    expect(writes()).toEqual([["term_1", "echo api"]]);

    // The web pane never types one: after 20 s its quiet shell is taken as settled, 1.5 s on.
    const web = () => writes().filter(([id]) => id === "term_2");
    await advance(21400 - 6600);
    expect(web()).toEqual([]);
    await advance(400);
    expect(web()[0]).toEqual(["term_2", "echo web"]);
  });

  it("closes tracked panes, ignores unknown handles, and leaves the layout alone without new panes", async () => {
    replies.push(reply({ actions: [{ op: "open_terminal", handle: "api" }] }));
    director!.submit("open");
    await advance(0);
    replies.push(
      reply({
        layout: "rows",
        actions: [
          { op: "close_terminal", handle: "api" },
          { op: "close_terminal", handle: "ghost" },
        ],
      }),
    );
    director!.submit("close it");
    await advance(0);
    expect(closed).toEqual(["term_1"]);
    expect(layouts).toEqual([]);
    expect(focused).toBe(1);
  });

  it("drops a failed or cancelled turn and runs the next one", async () => {
    replies.push("cancelled", "The agent returned no reply.", reply({ say: "hello" }));
    director!.submit("one");
    director!.submit("two");
    director!.submit("three");
    await advance(0);
    expect(calls("agent_director_turn").map((a) => (a.input as { userText: string }).userText)).toEqual(["one", "two", "three"]);
    expect(calls("agent_cancel")).toHaveLength(3);
    expect(opened).toEqual([]);
  });

  it("keeps a mission running after reset, and still announces it", async () => {
    screens = { term_1: "" };
    replies.push(reply({ missionLabel: "audit", actions: [{ op: "open_terminal", handle: "a" }] }));
    director!.submit("audit");
    await advance(0);
    director!.reset();
    expect(missions.at(-1)).toEqual([]);
    await advance(9000);
    expect(missions.at(-1)).toEqual([]);
    expect(calls("agent_say")).toEqual([{ text: "Heads up — the audit task just finished. Say the word for the rundown." }]);
  });

  it("stops following everything once disposed", async () => {
    replies.push(reply({ actions: [{ op: "open_terminal", handle: "a", prompt: "x" }] }));
    director!.submit("go");
    await advance(0);
    expect(fake.listenerCount("terminal://busy")).toBe(1);
    director!.dispose();
    await advance(20000);
    expect(fake.listenerCount("terminal://busy")).toBe(0);
    expect(fake.listenerCount("terminal://exit")).toBe(0);
    expect(writes()).toEqual([]);
    expect(calls("agent_say")).toEqual([]);
  });
});
