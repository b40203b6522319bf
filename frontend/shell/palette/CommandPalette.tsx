import { useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { createPortal } from "react-dom";
import { useThreads } from "../../workflows/threads";
import { requestNewWorkflow } from "../projects";
import type { TerminalRecord } from "../../state";
import { useApp } from "../../ui/app-store";
import { classNames } from "../../ui/Button";
import { useFocusTrap } from "../../ui/focus";
import { fuzzyFilter } from "../../ui/fuzzy";
import { Icon } from "../../ui/Icon";
import { useOverlayLayer } from "../../ui/overlay-stack";
import { useToast } from "../../ui/toasts";
import { useConnectFolder } from "../../ui/useConnectFolder";
import { usePromptDelivery } from "../prompts/usePromptDelivery";
import { paletteEntries, suggestedEntries, type PaletteItem } from "./entries";
import "./palette.css";

const RESULT_LIMIT = 60;
const PAGE_ROWS = 8;
const REFOCUS_DELAY_MS = 60;

export interface CommandPaletteProps {
  open: boolean;
  onClose(): void;
  onOpenPrompts(): void;
  onOpenProjectSettings(): void;
  onOpenInbox(): void;
}

function usePaletteEntries(open: boolean, props: CommandPaletteProps): PaletteItem[] {
  const { state, actions } = useApp();
  const threads = useThreads();
  const toast = useToast();
  const connectFolder = useConnectFolder();
  const latest = useRef({ props, state });
  latest.current = { props, state };

  const delivery = usePromptDelivery();
  const activeId = state.activeProjectId;
  const canInsertPrompt = delivery.canInsert;
  const dockOpen = activeId ? threads.prefsFor(activeId).dockOpen === true : false;

  return useMemo(() => {
    if (!open) return [];
    const showWorkspace = () => {
      if (latest.current.state.activeProjectId) actions.setView("workspace");
    };
    const enterMode = (mode: "code" | "agents" | "factory") => {
      if (latest.current.state.settings.appMode !== mode) actions.updateSettings({ appMode: mode });
    };
    return paletteEntries(
      {
        appMode: state.settings.appMode,
        projects: state.projects,
        activeProjectId: activeId,
        terminals: state.terminals,
        threads: threads.state.threads,
        agents: threads.state.agents,
        prompts: threads.state.prompts,
        canInsertPrompt,
        dockOpen,
        railCollapsed: state.sidebarCollapsed,
        inboxCount: threads.inbox.length,
      },
      {
        switchMode: (mode) => {
          enterMode(mode);
          showWorkspace();
        },
        openProject: (id) => actions.setActiveProject(id),
        openTerminal: (t: TerminalRecord) => {
          enterMode("code");
          actions.setActiveProject(t.projectId);
          actions.setActiveTerminal(t.projectId, t.id);
          const maximized = latest.current.state.maximizedByProject[t.projectId];
          if (maximized && maximized !== t.id) actions.setMaximized(t.projectId, t.id);
          setTimeout(() => window.dispatchEvent(new CustomEvent("halvex:focus-terminal", { detail: t.id })), REFOCUS_DELAY_MS);
        },
        openThread: (th) => {
          enterMode("agents");
          actions.setActiveProject(th.projectId);
          threads.actions.selectAgent(th.agentId ?? null);
          threads.actions.selectThread(th.agentId ? `agent:${th.agentId}` : th.projectId, th.id);
        },
        openWorkflow: (a) => {
          enterMode("agents");
          actions.setActiveProject(a.projectId);
          threads.actions.selectAgent(a.id);
        },
        deliverPrompt: (p) => delivery.deliver(p.body),
        connectFolder: async () => {
          try {
            await connectFolder();
          } catch (e) {
            toast.show(`Couldn't connect the folder: ${e instanceof Error ? e.message : String(e)}`, "error");
          }
        },
        newWorkflow: (projectId) => {
          enterMode("agents");
          actions.setView("workspace");
          requestNewWorkflow(projectId);
        },
        openProjectSettings: () => latest.current.props.onOpenProjectSettings(),
        toggleDock: (projectId, show) => {
          if (show) {
            enterMode("code");
            actions.setView("workspace");
          }
          threads.actions.setPrefs(projectId, { dockOpen: show });
        },
        toggleRail: () => actions.toggleSidebar(),
        openInbox: () => latest.current.props.onOpenInbox(),
        openPrompts: () => latest.current.props.onOpenPrompts(),
        openSettings: () => actions.setView("settings"),
        openHome: () => actions.setView("dashboard"),
      },
    );
  }, [
    open,
    state.projects,
    state.terminals,
    state.settings.appMode,
    state.sidebarCollapsed,
    activeId,
    threads.state.threads,
    threads.state.agents,
    threads.state.prompts,
    threads.inbox.length,
    canInsertPrompt,
    dockOpen,
    delivery,
    actions,
    threads.actions,
    connectFolder,
    toast,
  ]);
}

/** The keyboard way to everything: one search field over modes, projects, terminals, threads, workflows, prompts and actions. */
export function CommandPalette(props: CommandPaletteProps) {
  const { open, onClose } = props;
  const { state } = useApp();
  const toast = useToast();
  const entries = usePaletteEntries(open, props);
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState(0);
  const inputRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const returnFocus = useRef<HTMLElement | null>(null);
  const lastPointer = useRef<{ x: number; y: number } | null>(null);
  const ranEntry = useRef<PaletteItem | null>(null);
  const paletteRef = useRef<HTMLDivElement>(null);
  useFocusTrap(paletteRef, open, useOverlayLayer(open));

  const blank = query.trim() === "";
  const results = useMemo(
    () => (blank ? suggestedEntries(entries, state.projects) : fuzzyFilter(query, entries, (e) => e.search, RESULT_LIMIT)),
    [blank, query, entries, state.projects],
  );
  const current = results.length === 0 ? -1 : Math.min(selected, results.length - 1);

  // Opening starts afresh and remembers where the focus was; closing gives it back unless an entry
  // took it elsewhere.
  useEffect(() => {
    if (!open) return;
    setQuery("");
    setSelected(0);
    lastPointer.current = null;
    ranEntry.current = null;
    const active = document.activeElement;
    returnFocus.current = active instanceof HTMLElement && active !== document.body ? active : null;
    inputRef.current?.focus();
    return () => {
      const target = returnFocus.current;
      const ran = ranEntry.current;
      if (target && target.isConnected && (ran === null || ran.restoreFocus)) target.focus();
    };
  }, [open]);

  useEffect(() => {
    if (!open || current < 0) return;
    listRef.current?.querySelector(`[data-index="${current}"]`)?.scrollIntoView?.({ block: "nearest" });
  }, [open, current, results]);

  if (!open) return null;

  const runEntry = (entry: PaletteItem) => {
    const target = returnFocus.current;
    ranEntry.current = entry;
    onClose();
    const report = (e: unknown) => toast.show(e instanceof Error ? e.message : String(e), "error");
    try {
      const result = entry.run();
      if (result instanceof Promise) result.catch(report);
    } catch (e) {
      report(e);
    }
    setTimeout(() => {
      const focused = document.activeElement;
      if ((!focused || focused === document.body) && target?.isConnected) target.focus();
    }, REFOCUS_DELAY_MS);
  };

  const move = (to: number) => setSelected(Math.max(0, to));
  const onKeyDown = (e: ReactKeyboardEvent) => {
    e.stopPropagation();
    const last = results.length - 1;
    const ctrlK = (e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey && e.code === "KeyK";
    if (e.key === "Escape" || ctrlK) {
      e.preventDefault();
      onClose();
    } else if (e.key === "ArrowDown") {
      e.preventDefault();
      if (last >= 0) move(current >= last ? 0 : current + 1);
    } else if (e.key === "ArrowUp") {
      e.preventDefault();
      if (last >= 0) move(current <= 0 ? last : current - 1);
    } else if (e.key === "Home") {
      e.preventDefault();
      move(0);
    } else if (e.key === "End") {
      e.preventDefault();
      move(last);
    } else if (e.key === "PageDown") {
      e.preventDefault();
      move(Math.min(last, current + PAGE_ROWS));
    } else if (e.key === "PageUp") {
      e.preventDefault();
      move(current - PAGE_ROWS);
    } else if (e.key === "Tab") {
      e.preventDefault();
    } else if (e.key === "Enter") {
      if (e.nativeEvent.isComposing) return;
      e.preventDefault();
      if (current >= 0) runEntry(results[current]);
    }
  };

  const listId = "command-palette-list";
  const rowId = (i: number) => `command-palette-row-${i}`;
  const emptyText = state.projects.length === 0 && blank ? "Connect a folder to get started." : `Nothing matches "${query.trim()}".`;

  return createPortal(
    <div
      className="palette-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div
        ref={paletteRef}
        className="palette"
        role="dialog"
        aria-modal="true"
        aria-label="Command palette"
        onKeyDown={onKeyDown}
        onKeyUp={(e) => e.stopPropagation()}
      >
        <div className="palette-search">
          <Icon name="search" size={16} />
          <input
            ref={inputRef}
            className="palette-input"
            value={query}
            placeholder="Jump to a project, terminal, thread, agent, prompt or action"
            aria-label="Search commands"
            role="combobox"
            aria-expanded="true"
            aria-controls={listId}
            aria-activedescendant={current >= 0 ? rowId(current) : undefined}
            spellCheck={false}
            autoComplete="off"
            onChange={(e) => {
              setQuery(e.target.value);
              setSelected(0);
            }}
          />
          <kbd className="palette-kbd">Esc</kbd>
        </div>
        <div
          ref={listRef}
          id={listId}
          className="palette-list"
          role="listbox"
          aria-label="Results"
          onPointerMove={(e) => {
            const moved = lastPointer.current === null || lastPointer.current.x !== e.clientX || lastPointer.current.y !== e.clientY;
            lastPointer.current = { x: e.clientX, y: e.clientY };
            if (!moved) return;
            const row = (e.target as HTMLElement).closest<HTMLElement>("[data-index]");
            if (row) setSelected(Number(row.dataset.index));
          }}
        >
          {blank && results.length > 0 && <div className="palette-heading">Suggested</div>}
          {results.length === 0 && <div className="palette-empty">{emptyText}</div>}
          {results.map((entry, i) => (
            <div
              key={entry.id}
              id={rowId(i)}
              data-index={i}
              role="option"
              aria-selected={i === current}
              className={classNames("palette-row", i === current && "selected")}
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => runEntry(entry)}
            >
              <Icon name={entry.icon} size={15} />
              <span className="palette-label">{entry.label}</span>
              {entry.detail && <span className="palette-detail">{entry.detail}</span>}
              <span className="palette-category">{entry.category}</span>
            </div>
          ))}
        </div>
        <div className="palette-footer">
          <span>
            <kbd className="palette-kbd">↑</kbd>
            <kbd className="palette-kbd">↓</kbd> navigate
          </span>
          <span>
            <kbd className="palette-kbd">Enter</kbd> run
          </span>
          <span>
            <kbd className="palette-kbd">Esc</kbd> close
          </span>
        </div>
      </div>
    </div>,
    document.body,
  );
}
