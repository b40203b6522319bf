// One cell of the board: a head with status, name, badges, chips and actions, and a body with the
// pane (a terminal, or the built-in coding agent).
import { forwardRef, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type Ref } from "react";
import type { LaneState, TerminalRecord, Project } from "../state";
import { folderBaseName } from "../state/format";
import { Icon } from "../ui/Icon";
import { shellView } from "../ui/slots";
import { IconButton } from "../ui/Button";
import { ContextMenu, type MenuAction } from "../ui/ContextMenu";
import { revealInFileManager } from "../shell/commands";
import type { GitStatusBrief } from "../projects/commands";
import { codeAgentCommand, isCodeAgentCommand, parseCodeAgentCommand } from "../workflows/model/codeAgent";
import type { AiMachine } from "../workflows/model/machines";
import type { CellTitle } from "./model/cellTitle";
import { TerminalPane, type PaneStatus, type TerminalPaneHandle } from "./TerminalPane";
import type { UsageReport } from "./model/usageFilter";

const STATUS_LABEL = { idle: "Idle", running: "Running", exited: "Exited", failed: "Failed" } as const;

export interface GridCellProps {
  record: TerminalRecord;
  project: Project | undefined;
  folder: string;
  visible: boolean;
  focused: boolean;
  maximized: boolean;
  lane: LaneState | undefined;
  git: GitStatusBrief | undefined;
  title: CellTitle | undefined;
  usage: UsageReport | undefined;
  thinking: boolean;
  fontSize: number;
  shell: string | undefined;
  env: Record<string, string>;
  machine: AiMachine | null;
  dragRole: "source" | "target" | null;
  onActivate(): void;
  onHeadPointerDown(e: ReactPointerEvent): void;
  onToggleMaximize(): void;
  onSplit(dir: "col" | "row"): void;
  onClose(): void;
  onSwitchCli(): void;
  onRun(): void;
  onRename(name: string): void;
  onStatus(status: PaneStatus, code?: number | null): void;
  onTitle(kind: "osc" | "prompt", text: string): void;
  onUsage(report: UsageReport): void;
  onSessionMiss(): string | undefined;
  onFontSizeChange(size: number): void;
  onCodeCommand(command: string): void;
  onBusy(busy: boolean): void;
}

function displayName(record: TerminalRecord, title: CellTitle | undefined, folder: string): string {
  if (record.nameCustom) return record.name;
  if (title?.title) return title.title;
  if (folder) return folderBaseName(folder);
  return "~";
}

function runLabel(command: string): string {
  const word = command.trim().split(/\s+/)[0];
  return `Run ${word ? word.toUpperCase() : "AGENT"}`;
}

export const GridCell = forwardRef(function GridCell(p: GridCellProps, paneRef: Ref<TerminalPaneHandle>) {
  const { record } = p;
  const [renaming, setRenaming] = useState<string | null>(null);
  const [menuAt, setMenuAt] = useState<{ x: number; y: number } | null>(null);
  const inputRef = useRef<HTMLInputElement>(null);

  const renamingOpen = renaming !== null;
  useEffect(() => {
    if (renamingOpen) inputRef.current?.select();
  }, [renamingOpen]);

  const commitRename = () => {
    if (renaming === null) return;
    p.onRename(renaming.trim());
    setRenaming(null);
  };

  // A narrow head shows these through its "More pane actions" menu instead (see terminals.css).
  const actions: MenuAction[] = [
    { label: "Switch CLI", icon: "sparkles", onSelect: p.onSwitchCli },
    { label: p.maximized ? "Restore" : "Maximize", icon: "maximize", onSelect: p.onToggleMaximize },
    { label: "Split right", icon: "splitV", onSelect: () => p.onSplit("col") },
    { label: "Split down", icon: "splitH", onSelect: () => p.onSplit("row") },
  ];

  const name = displayName(record, p.title, p.folder);
  const nameTip = record.nameCustom && p.title?.title ? `${name}\n${p.title.title}` : name;
  const dirty = p.git?.dirty ?? p.lane?.changed ?? 0;
  const laneReady = p.lane?.phase === "ready" && !!p.lane.worktreePath;
  const projectFolder = p.project?.path ?? "";
  const preparing = projectFolder !== "" && (!p.lane || p.lane.phase === "provisioning");

  let body: React.ReactNode;
  let hasCanvas = false;
  if (preparing) {
    body = (
      <div className="cell-wait">
        <Icon name="gitBranch" /> Preparing isolated lane…
      </div>
    );
  } else if (record.resolvingSession && record.command) {
    body = (
      <div className="cell-wait">
        <Icon name="refresh" /> Resuming session…
      </div>
    );
  } else if (record.command && isCodeAgentCommand(record.command)) {
    const agent = parseCodeAgentCommand(record.command);
    const LocalAgentPane = shellView("LocalAgentPane");
    body = LocalAgentPane && (
      <LocalAgentPane
        id={record.id}
        cwd={p.folder}
        endpoint={p.machine?.endpoint ?? ""}
        model={agent.model}
        fullAccess={agent.fullAccess}
        reasoning={agent.reasoning}
        machine={p.machine}
        checkCommand={p.project?.checkCommand}
        fontSize={p.fontSize}
        active={p.focused}
        onModelChange={(model) => p.onCodeCommand(codeAgentCommand(model, agent.fullAccess))}
        onAccessChange={(full) => p.onCodeCommand(codeAgentCommand(agent.model, full, agent.reasoning))}
        onReasoningChange={(r) => p.onCodeCommand(codeAgentCommand(agent.model, agent.fullAccess, r))}
        onPrompt={(text) => p.onTitle("prompt", text)}
        onBusy={p.onBusy}
        onReady={() => p.onStatus("running")}
      />
    );
  } else {
    hasCanvas = true;
    body = (
      <TerminalPane
        ref={paneRef}
        id={record.id}
        cwd={p.folder}
        shell={p.shell}
        shellArgs={record.shellArgs}
        env={p.env}
        command={record.command}
        onSessionMiss={p.onSessionMiss}
        fontSize={p.fontSize}
        visible={p.visible}
        active={p.focused}
        onStatus={p.onStatus}
        onTitle={(t) => p.onTitle("osc", t)}
        onPrompt={(t) => p.onTitle("prompt", t)}
        onUsage={p.onUsage}
        onFontSizeChange={p.onFontSizeChange}
      />
    );
  }

  return (
    <div
      className={[
        "grid-cell",
        p.focused && "is-focused",
        !p.visible && "is-hidden",
        p.dragRole === "source" && "is-drag-source",
        p.dragRole === "target" && "is-drop-target",
      ]
        .filter(Boolean)
        .join(" ")}
      data-terminal-id={record.id}
      onPointerDownCapture={p.onActivate}
    >
      <div className="cell-head" onPointerDown={p.onHeadPointerDown} onDoubleClick={p.onToggleMaximize}>
        <span className={`status-dot status-${record.status}`} title={STATUS_LABEL[record.status]} />
        {renaming !== null ? (
          <input
            ref={inputRef}
            className="cell-rename"
            value={renaming}
            autoFocus
            onChange={(e) => setRenaming(e.target.value)}
            onBlur={commitRename}
            onPointerDown={(e) => e.stopPropagation()}
            onDoubleClick={(e) => e.stopPropagation()}
            onKeyDown={(e) => {
              if (e.key === "Enter" && !e.nativeEvent.isComposing) commitRename();
              else if (e.key === "Escape") {
                e.stopPropagation();
                setRenaming(null);
              }
            }}
          />
        ) : (
          <span
            className="cell-name"
            title={nameTip}
            onDoubleClick={(e) => {
              e.stopPropagation();
              setRenaming(record.name);
            }}
          >
            {name}
          </span>
        )}
        {record.profileTag && <span className="cell-tag">{record.profileTag}</span>}
        {p.thinking && record.profileTag === "LOCAL" && (
          <span className="cell-chip cell-thinking" title="The model is reasoning">
            <span className="chip-dot" /> <span className="chip-text">thinking</span>
          </span>
        )}
        {p.usage && (
          <span className="cell-chip" title={p.usage.raw}>
            <span className="chip-text">
              ↑{p.usage.sent} ↓{p.usage.received}
            </span>
          </span>
        )}
        {laneReady && (
          <button
            type="button"
            className="cell-chip cell-chip-button"
            title={`Isolated worktree — click to open\n${p.lane!.worktreePath}\nHalvex won't merge or push without your action.`}
            onPointerDown={(e) => e.stopPropagation()}
            onClick={() => revealInFileManager(p.lane!.worktreePath!).catch(() => {})}
          >
            <Icon name="folder" size={12} /> <span className="chip-text">{folderBaseName(projectFolder) || "worktree"}</span>
          </button>
        )}
        {p.git?.branch && (
          <span className="cell-chip" title={`On branch ${p.git.branch}`}>
            <Icon name="gitBranch" size={12} /> <span className="chip-text">{p.git.branch}</span>
          </span>
        )}
        {dirty > 0 && (
          <span className="cell-chip cell-chip-count" title={`${dirty} uncommitted change${dirty === 1 ? "" : "s"} in the working tree`}>
            <span className="chip-dot" /> <span className="chip-text">{dirty} changed</span>
          </span>
        )}
        {record.pendingCommand !== undefined && (
          <button
            type="button"
            className="cell-chip cell-run"
            title={`Run: ${record.pendingCommand}`}
            onPointerDown={(e) => e.stopPropagation()}
            onClick={p.onRun}
          >
            <Icon name="terminal" size={12} /> <span className="chip-text">{runLabel(record.pendingCommand)}</span>
          </button>
        )}
        <span className="cell-spacer" />
        <span className="cell-actions" onPointerDown={(e) => e.stopPropagation()} onDoubleClick={(e) => e.stopPropagation()}>
          {actions.map((a) => (
            <IconButton key={a.icon} className="cell-act-wide" icon={a.icon!} label={a.label} size={14} onClick={a.onSelect} />
          ))}
          <IconButton
            className="cell-act-more"
            icon="more"
            label="More pane actions"
            size={14}
            aria-haspopup="menu"
            onClick={(e) => {
              const box = e.currentTarget.getBoundingClientRect();
              setMenuAt({ x: box.left, y: box.bottom + 2 });
            }}
          />
          <IconButton icon="close" label="Close terminal" size={14} danger onClick={p.onClose} />
        </span>
        {menuAt && <ContextMenu x={menuAt.x} y={menuAt.y} items={actions} onClose={() => setMenuAt(null)} />}
      </div>
      <div className={hasCanvas ? "cell-body has-canvas" : "cell-body"}>{body}</div>
    </div>
  );
});
