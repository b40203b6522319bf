// Binds one terminal widget to one native terminal session: subscribe, spawn, type the agent
// command through the launch queue, forward input, keep the session's size equal to the widget's
// and watch the first seconds of output. The React pane only hosts it.
import { emit } from "../platform/event";
import { errorText } from "../platform/ipc";
import { copyText, readClipboardKind } from "../shell/ui/clipboard";
import { cliForCommand, isCatalogueCli } from "./catalog";
import { isCliMissing, refreshCliAvailability } from "./cliAvailability";
import { onTerminalExit, onTerminalOutput, sendTerminalInput, sendTerminalResize, startTerminal } from "./commands";
import { InputDeduper, osc52Text, pasteSafeText } from "./inputFilter";
import { queueLaunch } from "./launchQueue";
import { LaunchWatch, missingCliNotice, missingCliRetryDelay } from "./launchWatch";
import { appearanceOptions, widgetOptions } from "./paneOptions";
import { WheelZoom, narrowFontSize, thumbGeometry } from "./paneSizing";
import { PromptTracker } from "./promptTracker";
import { UsageFilter, type UsageReport } from "./usageFilter";
import { createTerminalWidget, type TerminalWidget } from "./widget";

export type PaneStatus = "running" | "exited" | "failed";

export interface PaneProps {
  id: string;
  cwd: string;
  shell?: string;
  shellArgs?: string[];
  env?: Record<string, string>;
  command?: string;
  onSessionMiss?: () => string | undefined | null;
  fontSize: number;
  visible: boolean;
  active: boolean;
  onStatus?: (status: PaneStatus, code?: number | null) => void;
  onTitle?: (title: string) => void;
  onPrompt?: (text: string) => void;
  onUsage?: (report: UsageReport) => void;
  onFontSizeChange?: (size: number) => void;
}

export interface ScrollbarGeometry {
  top: number;
  height: number;
}

const USAGE_HOLD_MS = 150;
const SELECTION_COPY_MS = 120;
const RELAUNCH_DELAY_MS = 600;
const NOTICE_DELAY_MS = 600;
const ignore = () => {};

export class PaneController {
  private widget: TerminalWidget | null = null;
  private gone = false;
  private spawned = false;
  private unlisten: (() => void)[] = [];
  private timers = new Set<ReturnType<typeof setTimeout>>();
  private usageTimer: ReturnType<typeof setTimeout> | null = null;
  private selectionTimer: ReturnType<typeof setTimeout> | null = null;
  private scrollFrame = 0;

  private lastSent: { cols: number; rows: number } | null = null;
  private resizeChain: Promise<unknown> = Promise.resolve();
  private stickBottom = true;
  private shownOnce = false;

  private launchCommand: string | null = null;
  private attempts = 0;
  private missAsked = false;
  private readonly watch = new LaunchWatch();
  private readonly usage = new UsageFilter();
  private readonly prompts = new PromptTracker();
  private readonly dedupe = new InputDeduper();
  private readonly zoom = new WheelZoom();

  constructor(
    private readonly host: HTMLElement,
    private readonly props: () => PaneProps,
    private readonly onScrollbar: (g: ScrollbarGeometry | null) => void = ignore,
  ) {}

  get term() {
    return this.widget?.term ?? null;
  }

  /** Creates the widget and starts the session. */
  async start(): Promise<void> {
    const p = this.props();
    const widget = createTerminalWidget(widgetOptions(p.fontSize), this.host);
    this.widget = widget;
    this.wireWidget(widget);
    this.applyNarrowRule();
    this.lastSent = { cols: widget.term.cols, rows: widget.term.rows };

    let unOut: () => void;
    let unExit: () => void;
    try {
      unOut = await onTerminalOutput(p.id, (data) => this.onOutput(data));
      unExit = await onTerminalExit(p.id, (code) => this.onExit(code));
    } catch (e) {
      if (this.gone) return;
      this.props().onStatus?.("failed");
      widget.term.write(`\r\n\x1b[31m${errorText(e)}\x1b[0m\r\n`);
      return;
    }
    if (this.gone) {
      unOut();
      unExit();
      return;
    }
    this.unlisten.push(unOut, unExit);

    const term = widget.term;
    try {
      await startTerminal({ id: p.id, cwd: p.cwd, shell: p.shell, shellArgs: p.shellArgs, env: p.env, cols: term.cols, rows: term.rows });
    } catch (e) {
      if (this.gone) return;
      this.props().onStatus?.("failed");
      term.write(`\r\n\x1b[31m${errorText(e)}\x1b[0m\r\n`);
      return;
    }
    if (this.gone) return;
    const spawnedAt = this.lastSent;
    this.spawned = true;
    this.lastSent = { cols: term.cols, rows: term.rows };
    if (!spawnedAt || spawnedAt.cols !== term.cols || spawnedAt.rows !== term.rows) this.sendResize(term.cols, term.rows);
    this.props().onStatus?.("running");

    const command = (p.command ?? "").trim();
    if (command && p.cwd.trim() === "") {
      term.write(
        "\r\n\x1b[33mNo project is open, so this pane started in your home folder.\x1b[0m\r\n" +
          "\x1b[90mOpen a project first — an agent needs to start inside the code it is working on.\x1b[0m\r\n\r\n",
      );
    } else if (command) {
      this.launchCommand = command;
      this.queueRelaunch();
    }
    if (this.props().active) term.focus();
  }

  dispose(): void {
    this.gone = true;
    for (const t of this.timers) clearTimeout(t);
    this.timers.clear();
    if (this.usageTimer) clearTimeout(this.usageTimer);
    if (this.selectionTimer) clearTimeout(this.selectionTimer);
    if (this.scrollFrame) cancelAnimationFrame(this.scrollFrame);
    this.host.removeEventListener("wheel", this.onWheel, true);
    this.host.removeEventListener("contextmenu", this.onContextMenu);
    for (const un of this.unlisten) {
      try {
        un();
      } catch {
        // Already unsubscribed.
      }
    }
    this.unlisten = [];
    this.widget?.dispose();
    this.widget = null;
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
      sendTerminalInput(this.props().id, `${command}\r`).catch(ignore);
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
      this.widget?.term.write(missingCliNotice(row));
      sendTerminalInput(this.props().id, "\r").catch(ignore);
    }, NOTICE_DELAY_MS);
  }

  // ---- output and exit ----------------------------------------------------------------------

  private onOutput(data: string): void {
    if (this.gone || !this.widget) return;
    const outcome = this.watch.feed(data, Date.now());
    if (outcome) this.onLaunchOutcome(outcome);
    const result = this.usage.push(data);
    for (const r of result.reports) this.props().onUsage?.(r);
    if (result.text) this.write(result.text);
    if (this.usageTimer) clearTimeout(this.usageTimer);
    this.usageTimer = null;
    if (result.holding) {
      this.usageTimer = setTimeout(() => {
        this.usageTimer = null;
        const held = this.usage.flush();
        if (held && !this.gone) this.write(held);
      }, USAGE_HOLD_MS);
    }
  }

  private write(text: string): void {
    this.widget?.term.write(text, () => this.scheduleScrollbar());
  }

  private onExit(code: number | null): void {
    if (this.gone || !this.widget) return;
    this.props().onStatus?.(code === 0 || code === null ? "exited" : "failed", code);
    const suffix = code === null ? "" : ` with code ${code}`;
    this.widget.term.write(`\r\n\x1b[90m[process exited${suffix}]\x1b[0m\r\n`);
  }

  // ---- input, keys and clipboard ------------------------------------------------------------

  private wireWidget(widget: TerminalWidget): void {
    const term = widget.term;
    term.onData((data) => this.onInput(data));
    term.onTitleChange((title) => this.props().onTitle?.(title));
    term.onScroll(() => {
      const b = term.buffer.active;
      this.stickBottom = b.viewportY >= b.baseY;
      this.scheduleScrollbar();
    });
    term.onSelectionChange(() => {
      if (this.selectionTimer) clearTimeout(this.selectionTimer);
      this.selectionTimer = setTimeout(() => {
        this.selectionTimer = null;
        if (!this.gone && term.hasSelection()) void copyText(term.getSelection());
      }, SELECTION_COPY_MS);
    });
    term.attachCustomKeyEventHandler((e) => this.onKey(e));
    term.parser.registerOscHandler(52, (payload) => {
      const text = osc52Text(payload);
      if (text) void copyText(text);
      return true;
    });
    this.host.addEventListener("wheel", this.onWheel, { capture: true, passive: false });
    this.host.addEventListener("contextmenu", this.onContextMenu);
  }

  private onInput(data: string): void {
    if (!this.dedupe.accept(data, Date.now())) return;
    // Only input the program echoed can name the cell: what was typed with echo off (a password)
    // is never kept.
    sendTerminalInput(this.props().id, data)
      .then((answer) => {
        if (this.gone) return;
        if (answer?.echo === false) this.prompts.forget();
        else for (const prompt of this.prompts.feed(data)) this.props().onPrompt?.(prompt);
      })
      .catch(ignore);
  }

  private onKey(e: KeyboardEvent): boolean {
    if (e.type !== "keydown" || !e.ctrlKey || e.altKey || e.metaKey) return true;
    const key = e.code === "KeyC" || e.key.toLowerCase() === "c" ? "c" : e.code === "KeyV" || e.key.toLowerCase() === "v" ? "v" : "";
    const term = this.widget?.term;
    if (!term) return true;
    if (key === "c" && (e.shiftKey || term.hasSelection())) {
      e.preventDefault();
      void copyText(term.getSelection());
      term.clearSelection();
      return false;
    }
    if (key === "v") {
      e.preventDefault();
      void this.paste();
      return false;
    }
    return true;
  }

  private onContextMenu = (e: MouseEvent): void => {
    e.preventDefault();
    const term = this.widget?.term;
    if (!term) return;
    if (term.hasSelection()) {
      void copyText(term.getSelection());
      term.clearSelection();
    } else {
      void this.paste();
    }
  };

  /** Pastes the clipboard: text through the widget, an image as Ctrl+V for the CLI to read. */
  async paste(): Promise<void> {
    emit("snip://close").catch(ignore);
    let clip: Awaited<ReturnType<typeof readClipboardKind>>;
    try {
      clip = await readClipboardKind();
    } catch {
      return;
    }
    if (this.gone || !this.widget) return;
    if (clip.kind === "text") {
      const text = pasteSafeText(clip.text);
      if (text) this.widget.term.paste(text);
    } else if (clip.kind === "image") {
      sendTerminalInput(this.props().id, "\x16").catch(ignore);
    }
  }

  private onWheel = (e: WheelEvent): void => {
    if (!e.ctrlKey) return;
    e.preventDefault();
    e.stopPropagation();
    const size = this.zoom.onWheel(e.deltaY, e.deltaMode, this.props().fontSize);
    if (size !== null) this.props().onFontSizeChange?.(size);
  };

  // ---- size ---------------------------------------------------------------------------------

  private applyNarrowRule(): void {
    const w = this.widget;
    if (!w) return;
    w.fit.fit();
    const current = w.term.options.fontSize ?? this.props().fontSize;
    const next = narrowFontSize(w.term.cols, current, this.props().fontSize);
    if (next !== current) {
      w.term.options.fontSize = next;
      w.fit.fit();
    }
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

  /** Fits the widget to its element, keeping the view at the bottom or where it was. */
  refit(scrollToBottom = false): void {
    const term = this.widget?.term;
    if (!term || this.gone) return;
    try {
      const b = term.buffer.active;
      const atBottom = scrollToBottom || this.stickBottom || b.viewportY >= b.baseY;
      const fromBottom = b.baseY - b.viewportY;
      this.applyNarrowRule();
      if (atBottom) {
        term.scrollToBottom();
        this.stickBottom = true;
      } else {
        term.scrollToLine(Math.max(0, term.buffer.active.baseY - fromBottom));
      }
      if (this.spawned && (!this.lastSent || this.lastSent.cols !== term.cols || this.lastSent.rows !== term.rows)) {
        this.lastSent = { cols: term.cols, rows: term.rows };
        this.sendResize(term.cols, term.rows);
      }
      term.refresh(0, term.rows - 1);
      this.scheduleScrollbar();
    } catch {
      // A refit of a widget that is being laid out again is retried by the next trigger.
    }
  }

  /** The pane came into view: refit on the next frame, to the bottom the first time. */
  shown(): void {
    const first = !this.shownOnce;
    this.shownOnce = true;
    requestAnimationFrame(() => this.refit(first));
  }

  themeChanged(): void {
    const term = this.widget?.term;
    if (!term) return;
    const options = appearanceOptions();
    for (const [k, v] of Object.entries(options)) (term.options as Record<string, unknown>)[k] = v;
    this.refit();
  }

  fontSizeChanged(): void {
    const term = this.widget?.term;
    if (!term) return;
    term.options.fontSize = this.props().fontSize;
    this.refit();
  }

  // ---- scrollbar ----------------------------------------------------------------------------

  private scheduleScrollbar(): void {
    if (this.scrollFrame || this.gone) return;
    this.scrollFrame = requestAnimationFrame(() => {
      this.scrollFrame = 0;
      const term = this.widget?.term;
      if (!term) return;
      const b = term.buffer.active;
      this.onScrollbar(thumbGeometry({ viewportY: b.viewportY, baseY: b.baseY, rows: term.rows }));
    });
  }

  scrollToLine(line: number): void {
    this.widget?.term.scrollToLine(line);
  }

  scrollState(): { viewportY: number; baseY: number; rows: number } | null {
    const term = this.widget?.term;
    if (!term) return null;
    return { viewportY: term.buffer.active.viewportY, baseY: term.buffer.active.baseY, rows: term.rows };
  }

  // ---- handle -------------------------------------------------------------------------------

  clear(): void {
    this.widget?.term.clear();
  }

  focus(): void {
    this.widget?.term.focus();
  }

  runCommand(text: string): void {
    const trimmed = text.trim();
    if (!trimmed || !this.widget) return;
    this.widget.term.focus();
    sendTerminalInput(this.props().id, `${trimmed}\r`).catch(ignore);
  }
}
