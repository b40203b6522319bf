// The palette's entries, built in the order that also breaks ties in the ranking: modes,
// projects, live terminals, threads, workflows, prompts, then the fixed actions. Entries for
// things that no longer exist are never built, so a stale id can never be run.
import { cutAtWord, type Project, type TerminalRecord } from "../../state";
import type { AppMode } from "../../state/settings/defaults";
import type { IconName } from "../../ui/Icon";
import type { SavedPrompt, Thread, WorkflowAgent } from "../../workflows/threads";

export interface PaletteItem {
  id: string;
  category: "Action" | "Project" | "Terminal" | "Thread" | "Workflow" | "Prompt";
  icon: IconName;
  label: string;
  detail?: string;
  search: string;
  run(): void | Promise<void>;
  restoreFocus?: boolean;
}

/** What running an entry does; the palette supplies these from the stores. */
export interface PaletteRunners {
  switchMode(mode: AppMode): void;
  openProject(projectId: string): void;
  openTerminal(terminal: TerminalRecord): void;
  openThread(thread: Thread): void;
  openWorkflow(agent: WorkflowAgent): void;
  deliverPrompt(prompt: SavedPrompt): void | Promise<void>;
  connectFolder(): Promise<void>;
  newWorkflow(projectId: string): void;
  openProjectSettings(): void;
  toggleDock(projectId: string, open: boolean): void;
  toggleRail(): void;
  openInbox(): void;
  openPrompts(): void;
  openSettings(): void;
  openHome(): void;
}

export interface PaletteSources {
  appMode: AppMode;
  projects: readonly Project[];
  activeProjectId: string | null;
  terminals: readonly TerminalRecord[];
  threads: readonly Thread[];
  agents: readonly WorkflowAgent[];
  prompts: readonly SavedPrompt[];
  /** Whether a prompt would be typed into a terminal rather than copied. */
  canInsertPrompt: boolean;
  dockOpen: boolean;
  railCollapsed: boolean;
  inboxCount: number;
}

const MODES: { mode: AppMode; label: string; icon: IconName }[] = [
  { mode: "code", label: "Switch to Code mode", icon: "code" },
  { mode: "agents", label: "Switch to Workflows", icon: "sparkles" },
  { mode: "factory", label: "Switch to Factory mode", icon: "grid" },
];

const join = (...parts: string[]) => parts.join(" ");

/** The body's first line as a search key: a word cut in half would match what the body never says. */
function firstLine(body: string): string {
  const line = body.split("\n").find((l) => l.trim() !== "") ?? "";
  return cutAtWord(line.trim(), 80);
}

export function paletteEntries(src: PaletteSources, run: PaletteRunners): PaletteItem[] {
  const out: PaletteItem[] = [];
  const projectById = new Map(src.projects.map((p) => [p.id, p]));
  const active = src.activeProjectId ? (projectById.get(src.activeProjectId) ?? null) : null;

  for (const m of MODES) {
    out.push({
      id: `mode:${m.mode}`,
      category: "Action",
      icon: m.icon,
      label: m.label,
      detail: src.appMode === m.mode ? "Current" : undefined,
      search: join(m.label, m.mode, "view"),
      run: () => run.switchMode(m.mode),
    });
  }
  for (const p of src.projects) {
    out.push({
      id: `project:${p.id}`,
      category: "Project",
      icon: "folder",
      label: p.name,
      detail: p.path,
      search: join(p.name, p.path),
      run: () => run.openProject(p.id),
    });
  }
  for (const t of src.terminals) {
    const project = projectById.get(t.projectId);
    if (!project || t.status === "exited" || t.status === "failed") continue;
    out.push({
      id: `terminal:${t.id}`,
      category: "Terminal",
      icon: "terminal",
      label: `${t.name} — ${project.name}`,
      detail: t.profileTag,
      search: join(t.name, project.name, t.profileTag ?? ""),
      run: () => run.openTerminal(t),
    });
  }
  const agentById = new Map(src.agents.map((a) => [a.id, a]));
  for (const th of src.threads) {
    const project = projectById.get(th.projectId);
    if (!project || th.loopId) continue;
    const agent = th.agentId ? agentById.get(th.agentId) : undefined;
    const detail = agent ? `${agent.name} · ${project.name}` : project.name;
    out.push({
      id: `thread:${th.id}`,
      category: "Thread",
      icon: agent ? "sparkles" : "nodes",
      label: th.title,
      detail,
      search: join(th.title, detail),
      run: () => run.openThread(th),
    });
  }
  for (const a of src.agents) {
    const project = projectById.get(a.projectId);
    if (!project) continue;
    out.push({
      id: `agent:${a.id}`,
      category: "Workflow",
      icon: "user",
      label: a.name,
      detail: project.name,
      search: join(a.name, project.name),
      run: () => run.openWorkflow(a),
    });
  }
  for (const pr of src.prompts) {
    if (pr.projectId !== null && pr.projectId !== active?.id) continue;
    out.push({
      id: `prompt:${pr.id}`,
      category: "Prompt",
      icon: "pen",
      label: pr.title,
      detail: src.canInsertPrompt ? "Type into terminal" : "Copy",
      search: join(pr.title, firstLine(pr.body)),
      run: () => run.deliverPrompt(pr),
      ...(src.canInsertPrompt ? {} : { restoreFocus: true }),
    });
  }

  const action = (key: string, icon: IconName, label: string, keywords: string, go: () => void | Promise<void>, detail?: string) =>
    out.push({ id: `action:${key}`, category: "Action", icon, label, detail, search: join(label, keywords), run: go });
  action("connect", "plus", "Connect a folder", "add open new project repo", run.connectFolder);
  if (active) {
    action("new-workflow", "plus", "New workflow", "workflow create plan build review", () => run.newWorkflow(active.id), active.name);
    action("project-settings", "settings", "Project settings", "budget brain check proof command", run.openProjectSettings, active.name);
    action(
      "dock",
      "panelRight",
      src.dockOpen ? "Hide the project dock" : "Show the project dock",
      "toggle changes files browser panel side",
      () => run.toggleDock(active.id, !src.dockOpen),
      active.name,
    );
  }
  action(
    "rail",
    src.railCollapsed ? "panelLeftOpen" : "panelLeftClose",
    "Toggle projects rail",
    "sidebar show hide collapse",
    run.toggleRail,
  );
  action(
    "inbox",
    "inbox",
    "Open Inbox",
    "notifications approvals waiting",
    run.openInbox,
    src.inboxCount > 0 ? `${src.inboxCount} waiting` : undefined,
  );
  action("prompts", "pen", "Open Prompt library", "snippets saved manage", run.openPrompts);
  action("settings", "settings", "Open Settings", "preferences options theme", run.openSettings);
  action("home", "monitor", "Open Home", "dashboard start", run.openHome);
  return out;
}

/** A blank query suggests the modes and the five most recently opened projects. */
export function suggestedEntries(entries: readonly PaletteItem[], projects: readonly Project[]): PaletteItem[] {
  const recent = [...projects]
    .sort((a, b) => ((b.lastOpenedAt ?? "") > (a.lastOpenedAt ?? "") ? 1 : (b.lastOpenedAt ?? "") < (a.lastOpenedAt ?? "") ? -1 : 0))
    .slice(0, 5)
    .map((p) => `project:${p.id}`);
  const byId = new Map(entries.map((e) => [e.id, e]));
  return [
    ...entries.filter((e) => e.id.startsWith("mode:")),
    ...recent.map((id) => byId.get(id)).filter((e): e is PaletteItem => e !== undefined),
  ];
}
