// The native session behind one pane: attach to the session router, spawn, type the agent
// command through the launch queue (and again after a missing CLI or a lost conversation),
// forward input, keep the session's size equal to the widget's and report its end. What it shows
// goes to the screen it is given; it never kills the session (closing a cell does that).
import { errorText } from "../platform/ipc";
import { forgetLaunch, noteLaunchTyped } from "../ui/terminal-launch";
import { isCliMissing, refreshCliAvailability } from "./cliAvailability";
import { acknowledgeTerminalOutput, sendTerminalInput, sendTerminalResize, startTerminal, type TerminalChunk } from "./commands";
import { queueLaunch } from "./launchQueue";
import { cliForCommand, isCatalogueCli } from "./model/catalog";
import { InputDeduper } from "./model/inputFilter";
import { LaunchWatch, missingCliNotice, missingCliRetryDelay } from "./model/launchWatch";
import { OutputAcks } from "./model/outputAcks";
import { typingElsewhere } from "./focusRules";
import { PromptTracker } from "./model/promptTracker";
import { UsageFilter } from "./model/usageFilter";
import type { PaneProps } from "./paneProps";
import { attachSession } from "./sessionRouter";

/** What the session needs of the pane's widget. */
export interface SessionScreen {
  /** `taken` runs once the widget has processed the text (or the UTF-8 bytes). */
  write(data: string | Uint8Array, taken?: () => void): void;
  size(): { cols: number; rows: number } | null;
  focus(): void;
}

const USAGE_HOLD_MS = 150;
const RELAUNCH_DELAY_MS = 600;
const NOTICE_DELAY_MS = 600;
const ignore = () => {};

export class TerminalSession {
  private gone = false;
  private spawned = false;
  private detach: (() => void) | null = null;
  private timers = new Set<ReturnType<typeof setTimeout>>();
  private usageTimer: ReturnType<typeof setTimeout> | null = null;

  private lastSent: { cols: number; rows: number } | null = null;
  private resizeChain: Promise<unknown> = Promise.resolve();

  private launchCommand: string | null = null;
  private attempts = 0;
  private missAsked = false;
  private readonly watch = new LaunchWatch();
  private readonly usage = new UsageFilter();
  private readonly prompts = new PromptTracker();
  private readonly dedupe = new InputDeduper();
  private readonly acks = new OutputAcks((length) => acknowledgeTerminalOutput(this.props().id, length).catch(ignore));

  constructor(
    private readonly props: () => PaneProps,
    private readonly screen: SessionScreen,
  ) {}

  /** Listens for the session's events, spawns it at the screen's size and starts its command. */
  async start(): Promise<void> {
    const p = this.props();
    this.lastSent = this.screen.size();

    let detach: () => void;
    try {
      detach = await attachSession(p.id, { output: (chunk) => this.onOutput(chunk), exit: (code) => this.onExit(code) });
    } catch (e) {
      if (this.gone) return;
      this.fail(e);
      return;
    }
    if (this.gone) {
      detach();
      return;
    }
    this.detach = detach;

    const size = this.screen.size() ?? { cols: 80, rows: 24 };
    try {
      await startTerminal({ id: p.id, cwd: p.cwd, shell: p.shell, shellArgs: p.shellArgs, env: p.env, cols: size.cols, rows: size.rows });
    } catch (e) {
      if (this.gone) return;
      this.fail(e);
      return;
    }
    if (this.gone) return;
    const spawnedAt = this.lastSent;
    const now = this.screen.size() ?? size;
    this.spawned = true;
    this.lastSent = now;
    if (!spawnedAt || spawnedAt.cols !== now.cols || spawnedAt.rows !== now.rows) this.sendResize(now.cols, now.rows);
    this.props().onStatus?.("running");

    const command = (p.command ?? "").trim();
    if (command && p.cwd.trim() === "") {
      this.screen.write(
        "\r\n\x1b[33mNo project is open, so this pane started in your home folder.\x1b[0m\r\n" +
          "\x1b[90mOpen a project first — an agent needs to start inside the code it is working on.\x1b[0m\r\n\r\n",
      );
    } else if (command) {
      this.launchCommand = command;
      this.queueRelaunch();
    }
    if (this.props().active && !typingElsewhere()) this.screen.focus();
  }

  dispose(): void {
    this.gone = true;
    for (const t of this.timers) clearTimeout(t);
    this.timers.clear();
    if (this.usageTimer) clearTimeout(this.usageTimer);
    this.acks.stop();
    forgetLaunch(this.props().id);
    this.detach?.();
    this.detach = null;
  }

  private fail(e: unknown): void {
    this.props().onStatus?.("failed");
    this.screen.write(`\r\n\x1b[31m${errorText(e)}\x1b[0m\r\n`);
  }

  // ---- launch -------------------------------------------------------------------------------

  private later(fn: () => void, ms: number): void {
    const t = setTimeout(() => {
      this.timers.delete(t);
      if (!this.gone) fn();
    }, ms);
    this.timers.add(t);
  }

  private queueRelaunch(): void {
    void queueLaunch(() => {
      const command = this.launchCommand;
      if (this.gone || !command) return false;
      this.attempts += 1;
      this.watch.reset(Date.now());
      const id = this.props().id;
      // Once the session took the line, text others type into the pane comes after it.
      sendTerminalInput(id, `${command}\r`)
        .catch(ignore)
        .then(() => {
          if (!this.gone) noteLaunchTyped(id);
        });
      return true;
    });
  }

  private onLaunchOutcome(outcome: "session-miss" | "missing-cli"): void {
    if (outcome === "session-miss") {
      if (this.missAsked || !this.launchCommand) return;
      this.missAsked = true;
      const next = this.props().onSessionMiss?.();
      if (!next) return;
      this.later(() => {
        this.launchCommand = next.trim();
        this.attempts = 0;
        this.queueRelaunch();
      }, RELAUNCH_DELAY_MS);
      return;
    }
    const row = cliForCommand(this.launchCommand);
    const delay = row && isCliMissing(row.id) ? null : missingCliRetryDelay(this.attempts);
    if (delay !== null) {
      this.later(() => this.queueRelaunch(), delay);
      return;
    }
    if (!row || !isCatalogueCli(row.id)) return;
    void refreshCliAvailability(true);
    this.later(() => {
      this.screen.write(missingCliNotice(row));
      sendTerminalInput(this.props().id, "\r").catch(ignore);
    }, NOTICE_DELAY_MS);
  }

  // ---- output and exit ----------------------------------------------------------------------

  private onOutput(chunk: TerminalChunk): void {
    if (this.gone) return;
    // The session's output is acknowledged in bytes, as the native side counts it; text the usage
    // filter holds back is short and counts as taken at once.
    const taken = this.acks.received(chunk.bytes.length);
    // Plain output with no launch to watch goes to the widget as the bytes that came, without
    // being decoded here: the widget decodes UTF-8 itself.
    if (!this.watch.active && this.usage.passesUnchanged(chunk.bytes)) {
      this.screen.write(chunk.bytes, taken);
      return;
    }
    const data = chunk.text();
    const outcome = this.watch.feed(data, Date.now());
    if (outcome) this.onLaunchOutcome(outcome);
    const result = this.usage.push(data);
    for (const r of result.reports) this.props().onUsage?.(r);
    // Output the filter left alone (nothing lifted, nothing held now or before) goes to the widget
    // as the bytes that came, which it decodes itself.
    const untouched = result.reports.length === 0 && !result.holding && result.text.length === data.length;
    if (untouched) this.screen.write(chunk.bytes, taken);
    else if (result.text) this.screen.write(result.text, taken);
    else taken();
    if (this.usageTimer) clearTimeout(this.usageTimer);
    this.usageTimer = null;
    if (result.holding) {
      this.usageTimer = setTimeout(() => {
        this.usageTimer = null;
        const held = this.usage.flush();
        if (held && !this.gone) this.screen.write(held);
      }, USAGE_HOLD_MS);
    }
  }

  private onExit(code: number | null): void {
    if (this.gone) return;
    this.props().onStatus?.(code === 0 || code === null ? "exited" : "failed", code);
    const suffix = code === null ? "" : ` with code ${code}`;
    this.screen.write(`\r\n\x1b[90m[process exited${suffix}]\x1b[0m\r\n`);
  }

  // ---- input and size -----------------------------------------------------------------------

  /**
   * Text typed into the pane: prompts are noted, a doubled keystroke burst is dropped. Input the
   * terminal hid (a password) never names the cell and is never kept. Settles with the write.
   */
  input(data: string): Promise<void> {
    if (!this.dedupe.accept(data, Date.now())) return Promise.resolve();
    const written = sendTerminalInput(this.props().id, data).then((answer) => {
      if (this.gone) return;
      if (answer?.echo === false) this.prompts.forget();
      else for (const prompt of this.prompts.feed(data)) this.props().onPrompt?.(prompt);
    });
    // Keystrokes have nobody to tell about a failed write; a delivered prompt's caller awaits it.
    written.catch(ignore);
    return written;
  }

  /** Ctrl+V as the CLI expects it, for an image on the clipboard. */
  pasteImage(): void {
    sendTerminalInput(this.props().id, "\x16").catch(ignore);
  }

  /** Types a command line and runs it. */
  runCommand(text: string): void {
    const trimmed = text.trim();
    if (!trimmed) return;
    sendTerminalInput(this.props().id, `${trimmed}\r`).catch(ignore);
  }

  /** The screen was fitted to a new size: the session follows once it runs. */
  resized(cols: number, rows: number): void {
    if (!this.spawned || (this.lastSent && this.lastSent.cols === cols && this.lastSent.rows === rows)) return;
    this.lastSent = { cols, rows };
    this.sendResize(cols, rows);
  }

  private sendResize(cols: number, rows: number): void {
    const id = this.props().id;
    this.resizeChain = this.resizeChain.then(() =>
      sendTerminalResize(id, cols, rows).catch(() => {
        // Forget the size so the next refit sends it again.
        this.lastSent = null;
      }),
    );
  }
}
