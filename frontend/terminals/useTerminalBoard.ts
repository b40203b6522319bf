// The board's state and handlers: which panes it holds, the active project's layout and drags,
// the cells' titles, usage and git status, and what each cell's buttons do; `TerminalGrid` draws
// them. The board reads the list of panes, never their records: a pane's busy flag or status
// renders that pane's cell alone (`useCellRecord` in boardCells.ts).
import { useEffect, useMemo, useRef, useState } from "react";
import { projectTerminals } from "../state";
import { sameItems, useActiveKey, useAppActions, useAppSelector, useAppStateReader } from "../ui/app-store";
import { defaultMachine } from "../workflows/model/machines";
import { EMPTY_TITLE, isCodexCell, nextCellTitle, type CellTitle } from "./model/cellTitle";
import { evenGrid, leafCount, leafRects, type LayoutRect } from "./model/layout";
import { sessionEnv } from "./model/sessionEnv";
import type { UsageReport } from "./model/usageFilter";
import type { TerminalPaneHandle } from "./TerminalPane";
import { sameButBusy, usePaneCommands } from "./boardCells";
import { useBoardAspect } from "./useBoardRatio";
import { useCellDrag, useSeamDrag } from "./useBoardDrags";
import { useBridgeBlock } from "./useBridgeBlock";
import { useGitStatus } from "./useGitStatus";
import { useModelThinking } from "./useModelThinking";

export function useTerminalBoard() {
  const actions = useAppActions();
  const read = useAppStateReader();
  const settings = useAppSelector((s) => s.settings);
  const boardShown = useAppSelector((s) => s.view === "workspace" && s.settings.appMode === "code" && !s.creatingProject);
  const activeKey = useActiveKey();
  const ids = useAppSelector((s) => s.terminals.map((t) => t.id), sameItems);
  const activeIds = useAppSelector((s) => projectTerminals(s, activeKey).map((t) => t.id), sameItems);
  const activeTerminalId = useAppSelector((s) => s.activeTerminalByProject[activeKey]);
  const stored = useAppSelector((s) => s.layoutByProject[activeKey]);
  const maximizedId = useAppSelector((s) => s.maximizedByProject[activeKey]);
  const projectList = useAppSelector((s) => s.projects);
  const lanes = useAppSelector((s) => s.laneByTerminal);

  const boardRef = useRef<HTMLDivElement>(null);
  const aspect = useBoardAspect(boardRef);
  const thinking = useModelThinking();
  const [titles, setTitles] = useState<Record<string, CellTitle>>({});
  const [usage, setUsage] = useState<Record<string, UsageReport>>({});
  const [pickerFor, setPickerFor] = useState<string | null>(null);
  const panes = useRef(new Map<string, TerminalPaneHandle>());
  const lastRects = useRef(new Map<string, LayoutRect>());

  const count = activeIds.length;
  const tree = stored && leafCount(stored) === count ? stored : evenGrid(count, aspect);
  const seam = useSeamDrag(boardRef, (t) => actions.setLayout(activeKey, t));
  const treeInUse = seam.liveTree ?? tree;
  const rects = useMemo(() => (count > 0 ? leafRects(treeInUse) : []), [treeInUse, count]);
  const rectsRef = useRef(rects);
  rectsRef.current = rects;

  const cellDrag = useCellDrag(
    boardRef,
    () => rectsRef.current,
    (from, to) => {
      const a = activeIds[from];
      const b = activeIds[to];
      if (a && b) actions.swapTerminals(a, b);
    },
  );

  const dragId = cellDrag.drag?.id;
  const dragName = useAppSelector((s) => (dragId ? s.terminals.find((t) => t.id === dragId)?.name : undefined));
  const pickerRecord = useAppSelector((s) => (pickerFor ? s.terminals.find((t) => t.id === pickerFor) : undefined), sameButBusy);

  const machine = defaultMachine(settings);
  const projects = useMemo(() => new Map(projectList.map((w) => [w.id, w])), [projectList]);
  const folderOf = (id: string, projectId: string) => lanes[id]?.worktreePath || projects.get(projectId)?.path || "";

  // Session environments read the theme's colours; they change only with the theme or a project.
  const [themeVersion, setThemeVersion] = useState(0);
  useEffect(() => {
    const bump = () => setThemeVersion((v) => v + 1);
    window.addEventListener("halvex:theme-change", bump);
    return () => window.removeEventListener("halvex:theme-change", bump);
  }, []);
  const relay = settings.relayDefaultProvider;
  const envByProject = useMemo(() => {
    const out = new Map<string, Record<string, string>>();
    void themeVersion;
    for (const w of projectList) out.set(w.id, sessionEnv(w, relay));
    return out;
  }, [projectList, relay, themeVersion]);
  const envFor = (projectId: string) => envByProject.get(projectId) ?? sessionEnv(null, relay);

  const git = useGitStatus(boardShown ? activeIds.map((id) => ({ id, folder: folderOf(id, activeKey) })) : []);

  // Focus requests from the keyboard map, the prompt library and the palette.
  useEffect(() => {
    const onFocus = (e: Event) => {
      const id = (e as CustomEvent<string>).detail;
      requestAnimationFrame(() => panes.current.get(id)?.focus());
    };
    window.addEventListener("halvex:focus-terminal", onFocus);
    return () => window.removeEventListener("halvex:focus-terminal", onFocus);
  }, []);

  const activeIndex = activeTerminalId === undefined ? -1 : activeIds.indexOf(activeTerminalId);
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
    JSON.stringify([activeKey, activeTerminalId, treeInUse, maximizedId, activeIds, boardShown]),
  );

  const setTitle = (id: string, kind: "osc" | "prompt", text: string) =>
    setTitles((prev) => {
      const t = read().terminals.find((x) => x.id === id);
      const before = prev[id] ?? EMPTY_TITLE;
      const after = t ? nextCellTitle(before, kind, text, isCodexCell(t.profileTag, t.command ?? t.pendingCommand)) : before;
      return after === before ? prev : { ...prev, [id]: after };
    });

  const commands = usePaneCommands(panes);
  const noteUsage = (id: string, report: UsageReport) => setUsage((prev) => ({ ...prev, [id]: report }));

  return {
    actions,
    settings,
    boardShown,
    activeKey,
    ids,
    activeIds,
    activeTerminalId,
    maximizedId,
    boardRef,
    thinking,
    titles,
    usage,
    pickerFor,
    pickerRecord,
    dragName,
    lanes,
    setPickerFor,
    panes,
    lastRects,
    tree,
    treeInUse,
    rects,
    seam,
    cellDrag,
    machine,
    projects,
    folderOf,
    envFor,
    git,
    setTitle,
    noteUsage,
    ...commands,
  };
}

export type TerminalBoard = ReturnType<typeof useTerminalBoard>;
