// The Code-mode board: one cell per pane record of every project (so sessions and widgets survive
// project, mode and view changes), laid out by the active project's layout tree.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { type TerminalRecord } from "../state";
import { useApp } from "../ui/app-store";
import { Icon } from "../ui/Icon";
import { defaultMachine } from "../workflows/model/machines";
import { isCodeAgentCommand } from "../workflows/model/codeAgent";
import { useModelThinking } from "./useModelThinking";
import { cliForCommand } from "./model/catalog";
import { EMPTY_TITLE, isCodexCell, nextCellTitle, type CellTitle } from "./model/cellTitle";
import { CliPicker } from "./CliPicker";
import { killTerminal } from "./commands";
import { GridCell } from "./GridCell";
import { evenGrid, layoutDividers, leafCount, leafRects, rectStyle, type LayoutRect } from "./model/layout";
import { isClaudeCommand, newUuid, withContinue, withSessionId } from "./model/sessionFlags";
import { sessionEnv } from "./model/sessionEnv";
import type { TerminalPaneHandle } from "./TerminalPane";
import { useBoardAspect } from "./useBoardRatio";
import { useCellDrag, useSeamDrag } from "./useBoardDrags";
import { useBridgeBlock } from "./useBridgeBlock";
import { useGitStatus } from "./useGitStatus";
import type { UsageReport } from "./model/usageFilter";
import "./terminals.css";

const WHOLE: LayoutRect = { left: 0, top: 0, width: 1, height: 1 };
const SEAM_PX = 10;

export function TerminalGrid() {
  const { state, activeKey, activeProjectTerminals, activeTerminalId, actions } = useApp();
  const { settings } = state;
  const boardRef = useRef<HTMLDivElement>(null);
  const aspect = useBoardAspect(boardRef);
  const thinking = useModelThinking();
  const [titles, setTitles] = useState<Record<string, CellTitle>>({});
  const [usage, setUsage] = useState<Record<string, UsageReport>>({});
  const [pickerFor, setPickerFor] = useState<string | null>(null);
  const panes = useRef(new Map<string, TerminalPaneHandle>());
  const lastRects = useRef(new Map<string, LayoutRect>());

  const boardShown = state.view === "workspace" && settings.appMode === "code" && !state.creatingProject;
  const count = activeProjectTerminals.length;
  const stored = state.layoutByProject[activeKey];
  const tree = stored && leafCount(stored) === count ? stored : evenGrid(count, aspect);
  const maximizedId = state.maximizedByProject[activeKey];

  const seam = useSeamDrag(boardRef, (t) => actions.setLayout(activeKey, t));
  const treeInUse = seam.liveTree ?? tree;
  const rects = useMemo(() => (count > 0 ? leafRects(treeInUse) : []), [treeInUse, count]);
  const rectsRef = useRef(rects);
  rectsRef.current = rects;

  const cellDrag = useCellDrag(
    boardRef,
    () => rectsRef.current,
    (from, to) => {
      const a = activeProjectTerminals[from];
      const b = activeProjectTerminals[to];
      if (a && b) actions.swapTerminals(a.id, b.id);
    },
  );

  const machine = defaultMachine(settings);
  const projects = useMemo(() => new Map(state.projects.map((w) => [w.id, w])), [state.projects]);
  const folderOf = useCallback(
    (t: TerminalRecord) => state.laneByTerminal[t.id]?.worktreePath || projects.get(t.projectId)?.path || "",
    [state.laneByTerminal, projects],
  );

  // Session environments read the theme's colours; they change only with the theme or a project.
  const [themeVersion, setThemeVersion] = useState(0);
  useEffect(() => {
    const bump = () => setThemeVersion((v) => v + 1);
    window.addEventListener("halvex:theme-change", bump);
    return () => window.removeEventListener("halvex:theme-change", bump);
  }, []);
  const envByProject = useMemo(() => {
    void themeVersion;
    const out = new Map<string, Record<string, string>>();
    for (const w of state.projects) out.set(w.id, sessionEnv(w, settings.relayDefaultProvider));
    return out;
  }, [state.projects, settings.relayDefaultProvider, themeVersion]);
  const envFor = (projectId: string) => envByProject.get(projectId) ?? sessionEnv(null, settings.relayDefaultProvider);

  const git = useGitStatus(boardShown ? activeProjectTerminals.map((t) => ({ id: t.id, folder: folderOf(t) })) : []);

  // Focus requests from the keyboard map, the prompt library and the palette.
  useEffect(() => {
    const onFocus = (e: Event) => {
      const id = (e as CustomEvent<string>).detail;
      requestAnimationFrame(() => panes.current.get(id)?.focus());
    };
    window.addEventListener("halvex:focus-terminal", onFocus);
    return () => window.removeEventListener("halvex:focus-terminal", onFocus);
  }, []);

  const activeIndex = activeProjectTerminals.findIndex((t) => t.id === activeTerminalId);
  useBridgeBlock(
    {
      workspace: activeKey,
      activeId: activeIndex >= 0 ? activeTerminalId : undefined,
      index: activeIndex,
      count,
      maximized: maximizedId !== undefined,
      target: () => {
        if (!boardShown) return null;
        const board = boardRef.current;
        const cell =
          activeIndex >= 0 && board
            ? [...board.querySelectorAll("[data-terminal-id]")].find((el) => el.getAttribute("data-terminal-id") === activeTerminalId)
            : null;
        return cell?.querySelector(".cell-body") ?? cell ?? board ?? null;
      },
    },
    JSON.stringify([activeKey, activeTerminalId, treeInUse, maximizedId, activeProjectTerminals.map((t) => t.id), boardShown]),
  );

  const setTitle = (t: TerminalRecord, kind: "osc" | "prompt", text: string) =>
    setTitles((prev) => {
      const before = prev[t.id] ?? EMPTY_TITLE;
      const after = nextCellTitle(before, kind, text, isCodexCell(t.profileTag, t.command ?? t.pendingCommand));
      return after === before ? prev : { ...prev, [t.id]: after };
    });

  const onSessionMiss = (id: string) => {
    const t = state.terminals.find((x) => x.id === id);
    if (!t || !t.command || !isClaudeCommand(t.command)) return undefined;
    const fresh = newUuid();
    const command = withSessionId(t.command, fresh);
    actions.setTerminalSession(id, command, fresh);
    return command;
  };

  const switchTo = (t: TerminalRecord, command: string, tag: string) => {
    const resume =
      !!t.command && command.trim() !== "" && cliForCommand(t.command)?.id === cliForCommand(command)?.id && !!cliForCommand(command);
    const launch = resume && !isClaudeCommand(command) && !isCodeAgentCommand(command) ? withContinue(command) : command;
    actions.switchTerminalAgent(t.id, launch, isCodeAgentCommand(command) ? "LOCAL" : tag, { resume });
  };

  const runPending = (t: TerminalRecord) => {
    const pending = t.pendingCommand;
    if (!pending) return;
    if (isCodeAgentCommand(pending)) {
      actions.switchTerminalAgent(t.id, pending, "LOCAL");
      return;
    }
    panes.current.get(t.id)?.runCommand(pending);
    actions.clearPending(t.id);
  };

  const headPx = Math.min(Math.max(settings.terminalFontSize - 2, 12), 14) + 20;
  const showSeams = maximizedId === undefined && count > 1 && boardShown;
  const pickerRecord = pickerFor ? state.terminals.find((t) => t.id === pickerFor) : undefined;

  return (
    <div
      className="terminal-board"
      ref={boardRef}
      style={{ ["--term-font" as string]: `${settings.terminalFontSize}px`, ["--cell-head-h" as string]: `${headPx}px` }}
    >
      {state.terminals.map((t) => {
        const index = t.projectId === activeKey ? activeProjectTerminals.findIndex((x) => x.id === t.id) : -1;
        let rect: LayoutRect | null = null;
        if (index >= 0) rect = maximizedId !== undefined ? (maximizedId === t.id ? WHOLE : null) : (rects[index] ?? null);
        if (rect) lastRects.current.set(t.id, rect);
        const shownRect = rect ?? lastRects.current.get(t.id) ?? WHOLE;
        const visible = rect !== null && boardShown;
        const project = projects.get(t.projectId);
        const focused = visible && t.id === activeTerminalId;
        const role =
          cellDrag.drag?.id === t.id ? "source" : cellDrag.drag && cellDrag.drag.overIdx === index && index >= 0 ? "target" : null;
        return (
          <div
            key={t.id}
            className={`grid-slot${rect ? "" : " is-hidden"}`}
            style={{ ...rectStyle(shownRect), visibility: visible ? "visible" : "hidden", zIndex: visible ? 1 : 0 }}
          >
            <GridCell
              ref={(h) => {
                if (h) panes.current.set(t.id, h);
                else panes.current.delete(t.id);
              }}
              record={t}
              project={project}
              folder={folderOf(t)}
              visible={visible}
              focused={focused}
              maximized={maximizedId === t.id}
              lane={state.laneByTerminal[t.id]}
              git={git[t.id]}
              title={titles[t.id]}
              usage={usage[t.id]}
              thinking={thinking}
              fontSize={settings.terminalFontSize}
              shell={t.shell || settings.defaultShell || undefined}
              env={envFor(t.projectId)}
              machine={machine}
              dragRole={role}
              onActivate={() => {
                // Focus now, not on a later frame: a page busy drawing another pane's flood can go
                // long without a frame, and keys typed meanwhile would land in the previous pane.
                if (visible) panes.current.get(t.id)?.focus();
                if (t.projectId === activeKey && activeTerminalId !== t.id) actions.setActiveTerminal(t.projectId, t.id);
              }}
              onHeadPointerDown={(e) => {
                if (maximizedId === undefined && index >= 0) cellDrag.start(e, t.id, index);
              }}
              onToggleMaximize={() => actions.setMaximized(t.projectId, maximizedId === t.id ? null : t.id)}
              onSplit={(dir) => actions.splitTerminal(t.projectId, t.id, dir)}
              onClose={() => {
                killTerminal(t.id).catch(() => {});
                actions.removeTerminal(t.id);
              }}
              onSwitchCli={() => setPickerFor(t.id)}
              onRun={() => runPending(t)}
              onRename={(name) => actions.renameTerminal(t.id, name)}
              onStatus={(status, code) => actions.setTerminalStatus(t.id, status, code)}
              onTitle={(kind, text) => setTitle(t, kind, text)}
              onUsage={(report) => setUsage((prev) => ({ ...prev, [t.id]: report }))}
              onSessionMiss={() => onSessionMiss(t.id)}
              onFontSizeChange={(size) => actions.updateSettings({ terminalFontSize: size })}
              onCodeCommand={(command) => actions.setCodeModel(t.id, command)}
              onBusy={(busy) => actions.setTerminalBusy(t.id, busy)}
            />
          </div>
        );
      })}
      {showSeams &&
        layoutDividers(treeInUse).map((d) => (
          <div
            key={d.id}
            className={`board-seam seam-${d.dir}`}
            data-seam={d.id}
            style={
              d.dir === "col"
                ? { left: `calc(${d.x * 100}% - ${SEAM_PX / 2}px)`, top: `${d.y * 100}%`, width: SEAM_PX, height: `${d.len * 100}%` }
                : { top: `calc(${d.y * 100}% - ${SEAM_PX / 2}px)`, left: `${d.x * 100}%`, height: SEAM_PX, width: `${d.len * 100}%` }
            }
            onPointerDown={(e) => seam.start(e, tree, d)}
          />
        ))}
      {cellDrag.drag && cellDrag.drag.overIdx !== null && (
        <div className="board-drop" style={rectStyle(rects[cellDrag.drag.overIdx] ?? WHOLE)} />
      )}
      {cellDrag.drag && (
        <div className="board-ghost" style={{ left: cellDrag.drag.gx + 12, top: cellDrag.drag.gy + 12 }}>
          <Icon name="terminal" size={14} /> {state.terminals.find((x) => x.id === cellDrag.drag!.id)?.name}
        </div>
      )}
      <CliPicker
        open={pickerRecord !== undefined}
        currentCommand={pickerRecord?.command ?? pickerRecord?.pendingCommand ?? ""}
        onClose={() => setPickerFor(null)}
        onPick={(command, tag) => {
          if (pickerRecord) switchTo(pickerRecord, command, tag);
        }}
      />
    </div>
  );
}
