// The voice director: turns a spoken or typed request into work on the open project's board. Each
// request is one director turn on the native side; the returned actions open panes running
// `claude`, type prompts, close panes and arrange the board. The panes a turn opened are followed
// as a background mission until they finish; their screens become the mission's results and the
// end is announced by voice. One long-lived object, owned by the voice agent bar.
import type { UnlistenFn } from "../platform/ipc";
import { launchTyped } from "../ui/terminal-launch";
import { pasteIntoTerminal } from "../ui/terminal-paste";
import type { LayoutNode } from "../terminals/model/layout";
import { onAnyTerminalExit, onAnyTerminalOutput, onTerminalBusy, readTerminalSnapshot, sendTerminalInput } from "../terminals/commands";
import { agentSay, cancelAgent, directorTurn } from "./commands";
import {
  actionText,
  announcement,
  asAction,
  directorLayout,
  DIRECTOR_TIMING as T,
  missionResultText,
  promptLine,
  tidyScreen,
  type DirectorInput,
  type DirectorReply,
  type MissionChip,
  type MissionStatus,
  type PaneStatus,
} from "./model/director";

/** What the director may do to the board; built by the bar for each turn from the active project. */
export interface DirectorHost {
  workspace: { id: string; name: string; path: string };
  /** Adds a pane running `command`; the new terminal record, or null when none was added. */
  openTerminal(spec: { name: string; command: string }): { id: string } | null;
  closeTerminal(id: string): void;
  focusWorkspace(): void;
  setLayout(tree: LayoutNode): void;
  /** The project's terminals when the host was built. */
  baseTerminalCount: number;
}

interface DirectorPane {
  handle: string;
  id: string;
  name: string;
  busy: boolean;
  everBusy: boolean;
  exited: boolean;
  status: PaneStatus;
  /** When a prompt was last typed (ms since the epoch); 0: never. */
  promptedAt: number;
}

interface DirectorMission {
  id: string;
  label: string;
  status: MissionStatus;
  terminals: { handle: string; id: string }[];
  startedAt: number;
  results?: Map<string, string>;
}

interface OpenedPane {
  pane: DirectorPane;
  prompt: string | null;
}

const ignore = () => {};
const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export class VoiceDirector {
  private readonly tracked = new Map<string, DirectorPane>();
  private readonly byId = new Map<string, DirectorPane>();
  private readonly missions = new Map<string, DirectorMission>();
  private queue: Promise<void> = Promise.resolve();
  private readonly unsubs: UnlistenFn[] = [];
  private disposed = false;
  private missionSeq = 0;

  constructor(
    private readonly getHost: () => DirectorHost | null,
    private readonly onMissions: (missions: MissionChip[]) => void,
  ) {
    this.keep(
      onTerminalBusy((id, busy) => {
        const pane = this.byId.get(id);
        if (!pane) return;
        pane.busy = busy;
        if (busy) {
          pane.everBusy = true;
          pane.status = "working";
        } else if (pane.everBusy) {
          pane.status = "idle";
        }
      }),
    );
  }

  /** Hands a request to the director; whatever the voice agent is doing stops first. */
  submit(text: string): void {
    const trimmed = text.trim();
    if (trimmed === "") return;
    cancelAgent().catch(ignore);
    this.enqueue(() => this.runConversationTurn(trimmed));
  }

  stop(): void {
    cancelAgent().catch(ignore);
  }

  /** Forgets the missions shown; running ones still finish and announce themselves. */
  reset(): void {
    this.missions.clear();
    this.emitMissions();
  }

  dispose(): void {
    this.disposed = true;
    for (const unsub of this.unsubs.splice(0)) {
      try {
        unsub();
      } catch {
        // Already gone.
      }
    }
  }

  private keep(subscription: Promise<UnlistenFn>): void {
    subscription.then((unsub) => {
      if (this.disposed) {
        try {
          unsub();
        } catch {
          // Already gone.
        }
      } else {
        this.unsubs.push(unsub);
      }
    }, ignore);
  }

  private enqueue(job: () => Promise<void>): void {
    this.queue = this.queue.then(job).catch(ignore);
  }

  private emitMissions(): void {
    this.onMissions([...this.missions.values()].map(({ id, label, status }) => ({ id, label, status })));
  }

  private async runConversationTurn(text: string): Promise<void> {
    if (this.disposed) return;
    const host = this.getHost();
    if (!host) return;
    const input: DirectorInput = {
      userText: text,
      workspace: {
        name: host.workspace.name,
        path: host.workspace.path,
        terminals: [...this.tracked.values()].map((p) => ({ handle: p.handle, name: p.name, busy: p.busy, status: p.status })),
      },
      missions: [...this.missions.values()].map((m) => ({
        id: m.id,
        label: m.label,
        status: m.status,
        ...(m.results ? { result: missionResultText(m.results) } : {}),
      })),
    };
    let reply: DirectorReply;
    try {
      reply = await directorTurn(input);
    } catch {
      // A cancelled turn ends quietly, and so does a failed one: the bar shows the agent's state.
      return;
    }
    if (this.disposed) return;
    const opened = await this.executeTurn(reply, host);
    if (opened.length > 0) {
      const label = typeof reply.missionLabel === "string" && reply.missionLabel.trim() !== "" ? reply.missionLabel.trim() : "your task";
      this.startMission(label, opened);
    }
  }

  private async executeTurn(reply: DirectorReply, host: DirectorHost): Promise<OpenedPane[]> {
    const actions = (Array.isArray(reply.actions) ? reply.actions : []).map(asAction);
    if (actions.some((a) => a.op === "open_terminal")) host.focusWorkspace();
    const opened: OpenedPane[] = [];
    for (const action of actions) {
      if (this.disposed) return opened;
      if (action.op !== "open_terminal") continue;
      const pane = this.openPane(action.handle, action.name, host);
      if (pane) opened.push({ pane, prompt: actionText(action.prompt) || null });
    }
    if (typeof reply.layout === "string" && reply.layout !== "" && opened.length > 0) {
      // The panes this turn added join those the project already had.
      host.setLayout(directorLayout(reply.layout, host.baseTerminalCount + opened.length));
    }
    for (const action of actions) {
      if (this.disposed) return opened;
      const pane = this.tracked.get(actionText(action.handle));
      if (!pane) continue;
      if (action.op === "prompt_terminal") {
        await this.typeInto(pane, typeof action.text === "string" ? action.text : "");
        pane.promptedAt = Date.now();
        pane.everBusy = false;
      } else if (action.op === "close_terminal") {
        host.closeTerminal(pane.id);
        pane.exited = true;
        pane.status = "exited";
      }
    }
    return opened;
  }

  private openPane(handleValue: unknown, nameValue: unknown, host: DirectorHost): DirectorPane | null {
    const handle = actionText(handleValue);
    if (handle === "") return null;
    const name = actionText(nameValue) || handle || "Agent";
    const terminal = host.openTerminal({ name, command: "claude" });
    if (!terminal) return null;
    const pane: DirectorPane = {
      handle,
      id: terminal.id,
      name,
      busy: false,
      everBusy: false,
      exited: false,
      status: "starting",
      promptedAt: 0,
    };
    this.tracked.set(handle, pane);
    this.byId.set(pane.id, pane);
    this.keep(
      onAnyTerminalExit((id) => {
        if (id !== pane.id) return;
        pane.exited = true;
        pane.status = "exited";
      }),
    );
    return pane;
  }

  /**
   * Types a prompt as one line, then Enter a moment later. The text goes through the pane's own
   * paste while the pane is on screen, so it arrives as a paste where the program asked for that.
   */
  private async typeInto(pane: DirectorPane, text: string): Promise<void> {
    const line = promptLine(text);
    if (line === "") return;
    try {
      await pasteIntoTerminal(pane.id, line);
    } catch {
      await sendTerminalInput(pane.id, line).catch(ignore);
    }
    await sleep(T.enterDelayMs);
    await sendTerminalInput(pane.id, "\r").catch(ignore);
  }

  /**
   * Waits until a new pane has typed its own command line (20 s at most) and its program has
   * started and gone quiet after it (12 s at most), or until the pane exits. The pane's shell is
   * up before that line is typed (panes type theirs a second apart): a prompt typed into the shell
   * meanwhile would run with the command line appended to it.
   */
  private async waitToSettle(pane: DirectorPane): Promise<void> {
    let lastOutput = 0;
    let sawOutput = false;
    let unsub: UnlistenFn | null = null;
    try {
      unsub = await onAnyTerminalOutput((id) => {
        if (id !== pane.id) return;
        sawOutput = true;
        lastOutput = Date.now();
      });
    } catch {
      // Without output events the longest wait applies.
    }
    // The wait for the program counts from its command line (the shell echoes it: output).
    let start = 0;
    void launchTyped(pane.id, T.launchMaxMs).then(() => {
      start = Date.now();
    });
    try {
      for (;;) {
        if (this.disposed || pane.exited) return;
        const now = Date.now();
        if (start !== 0) {
          if (now - start >= T.settleMaxMs) return;
          if (sawOutput && now - start >= T.settleMinMs && now - lastOutput >= T.settleQuietMs) return;
        }
        await sleep(T.settlePollMs);
      }
    } finally {
      try {
        unsub?.();
      } catch {
        // Already gone.
      }
    }
  }

  private startMission(label: string, opened: OpenedPane[]): void {
    this.missionSeq += 1;
    const mission: DirectorMission = {
      id: `m${this.missionSeq}`,
      label,
      status: "running",
      terminals: opened.map(({ pane }) => ({ handle: pane.handle, id: pane.id })),
      startedAt: Date.now(),
    };
    this.missions.set(mission.id, mission);
    this.emitMissions();
    void this.runMission(mission, opened).catch(ignore);
  }

  private async runMission(mission: DirectorMission, opened: OpenedPane[]): Promise<void> {
    await Promise.all(
      opened.map(async ({ pane, prompt }) => {
        if (!prompt) return;
        await this.waitToSettle(pane);
        if (this.disposed || pane.exited) return;
        await this.typeInto(pane, prompt);
        pane.promptedAt = Date.now();
      }),
    );
    const panes = mission.terminals.map((t) => this.byId.get(t.id)).filter((p): p is DirectorPane => p !== undefined);
    const monitorStart = Date.now();
    let timedOut = false;
    for (;;) {
      if (this.disposed) return;
      const now = Date.now();
      const finished = panes.every(
        (p) => p.exited || (p.everBusy && !p.busy) || (!p.everBusy && now - (p.promptedAt || mission.startedAt) >= T.neverBusyMs),
      );
      if (finished) break;
      if (now - monitorStart >= T.missionLimitMs) {
        timedOut = true;
        break;
      }
      await sleep(T.missionPollMs);
    }
    const results = new Map<string, string>();
    for (const pane of panes) {
      const screen = await readTerminalSnapshot(pane.id, T.snapshotRows).catch(() => "");
      results.set(pane.handle, tidyScreen(typeof screen === "string" ? screen : ""));
    }
    mission.results = results;
    mission.status = timedOut || panes.some((p) => p.exited) ? "needs_attention" : "done";
    this.emitMissions();
    this.enqueue(async () => {
      if (this.disposed) return;
      await agentSay(announcement(mission.label, mission.status)).catch(ignore);
    });
  }
}
