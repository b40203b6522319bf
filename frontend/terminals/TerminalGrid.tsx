// The Code-mode board: one cell per pane record of every project (so sessions and widgets survive
// project, mode and view changes), laid out by the active project's layout tree. Its state and
// handlers are `useTerminalBoard`; each slot reads its own pane's record.
import { Icon } from "../ui/Icon";
import { CliPicker } from "./CliPicker";
import { killTerminal } from "./commands";
import { GridCell } from "./GridCell";
import { layoutDividers, rectStyle, type LayoutRect } from "./model/layout";
import { useCellRecord } from "./boardCells";
import { useTerminalBoard, type TerminalBoard } from "./useTerminalBoard";
import "./terminals.css";

const WHOLE: LayoutRect = { left: 0, top: 0, width: 1, height: 1 };
const SEAM_PX = 10;

function BoardSlot({ id, board }: { id: string; board: TerminalBoard }) {
  const t = useCellRecord(id);
  if (!t) return null;
  const { actions, activeKey, activeTerminalId, maximizedId, cellDrag, panes, settings } = board;
  const index = board.activeIds.indexOf(id);
  let rect: LayoutRect | null = null;
  if (index >= 0) rect = maximizedId !== undefined ? (maximizedId === id ? WHOLE : null) : (board.rects[index] ?? null);
  if (rect) board.lastRects.current.set(id, rect);
  const shownRect = rect ?? board.lastRects.current.get(id) ?? WHOLE;
  const visible = rect !== null && board.boardShown;
  const role = cellDrag.drag?.id === id ? "source" : cellDrag.drag && cellDrag.drag.overIdx === index && index >= 0 ? "target" : null;
  return (
    <div
      className={`grid-slot${rect ? "" : " is-hidden"}`}
      style={{ ...rectStyle(shownRect), visibility: visible ? "visible" : "hidden", zIndex: visible ? 1 : 0 }}
    >
      <GridCell
        ref={(h) => {
          if (h) panes.current.set(id, h);
          else panes.current.delete(id);
        }}
        record={t}
        project={board.projects.get(t.projectId)}
        folder={board.folderOf(id, t.projectId)}
        visible={visible}
        focused={visible && id === activeTerminalId}
        maximized={maximizedId === id}
        lane={board.lanes[id]}
        git={board.git[id]}
        title={board.titles[id]}
        usage={board.usage[id]}
        thinking={board.thinking}
        fontSize={settings.terminalFontSize}
        shell={t.shell || settings.defaultShell || undefined}
        env={board.envFor(t.projectId)}
        machine={board.machine}
        dragRole={role}
        onActivate={() => {
          // Focus now, not on a later frame: a page busy drawing another pane's flood can go
          // long without a frame, and keys typed meanwhile would land in the previous pane.
          if (visible) panes.current.get(id)?.focus();
          if (t.projectId === activeKey && activeTerminalId !== id) actions.setActiveTerminal(t.projectId, id);
        }}
        onHeadPointerDown={(e) => {
          if (maximizedId === undefined && index >= 0) cellDrag.start(e, id, index);
        }}
        onToggleMaximize={() => actions.setMaximized(t.projectId, maximizedId === id ? null : id)}
        onSplit={(dir) => actions.splitTerminal(t.projectId, id, dir)}
        onClose={() => {
          killTerminal(id).catch(() => {});
          actions.removeTerminal(id);
        }}
        onSwitchCli={() => board.setPickerFor(id)}
        onRun={() => board.runPending(id)}
        onRename={(name) => actions.renameTerminal(id, name)}
        onStatus={(status, code) => actions.setTerminalStatus(id, status, code)}
        onTitle={(kind, text) => board.setTitle(id, kind, text)}
        onUsage={(report) => board.noteUsage(id, report)}
        onSessionMiss={() => board.onSessionMiss(id)}
        onFontSizeChange={(size) => actions.updateSettings({ terminalFontSize: size })}
        onCodeCommand={(command) => actions.setCodeModel(id, command)}
        onBusy={(busy) => actions.setTerminalBusy(id, busy)}
      />
    </div>
  );
}

export function TerminalGrid() {
  const board = useTerminalBoard();
  const { settings, maximizedId, cellDrag, rects } = board;
  const headPx = Math.min(Math.max(settings.terminalFontSize - 2, 12), 14) + 20;
  const showSeams = maximizedId === undefined && board.activeIds.length > 1 && board.boardShown;
  const picked = board.pickerRecord;

  return (
    <div
      className="terminal-board"
      ref={board.boardRef}
      style={{ ["--term-font" as string]: `${settings.terminalFontSize}px`, ["--cell-head-h" as string]: `${headPx}px` }}
    >
      {board.ids.map((id) => (
        <BoardSlot key={id} id={id} board={board} />
      ))}
      {showSeams &&
        layoutDividers(board.treeInUse).map((d) => (
          <div
            key={d.id}
            className={`board-seam seam-${d.dir}`}
            data-seam={d.id}
            style={
              d.dir === "col"
                ? { left: `calc(${d.x * 100}% - ${SEAM_PX / 2}px)`, top: `${d.y * 100}%`, width: SEAM_PX, height: `${d.len * 100}%` }
                : { top: `calc(${d.y * 100}% - ${SEAM_PX / 2}px)`, left: `${d.x * 100}%`, height: SEAM_PX, width: `${d.len * 100}%` }
            }
            onPointerDown={(e) => board.seam.start(e, board.tree, d)}
          />
        ))}
      {cellDrag.drag && cellDrag.drag.overIdx !== null && (
        <div className="board-drop" style={rectStyle(rects[cellDrag.drag.overIdx] ?? WHOLE)} />
      )}
      {cellDrag.drag && (
        <div className="board-ghost" style={{ left: cellDrag.drag.gx + 12, top: cellDrag.drag.gy + 12 }}>
          <Icon name="terminal" size={14} /> {board.dragName}
        </div>
      )}
      <CliPicker
        open={picked !== undefined}
        currentCommand={picked?.command ?? picked?.pendingCommand ?? ""}
        onClose={() => board.setPickerFor(null)}
        onPick={(command, tag) => {
          if (picked) board.switchTo(picked, command, tag);
        }}
      />
    </div>
  );
}
