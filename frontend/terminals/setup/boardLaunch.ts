// Turning a picker's choice into panes: the project it lands in, one pane per leaf of its board,
// and what the launch leaves behind (the designer's shape, the recent setup, the favourite).
import { errorText } from "../../platform/ipc";
import { registerRelayProject } from "../../services/relay";
import { samePath } from "../../projects/model/paths";
import type { AppSettings } from "../../state/settings/defaults";
import {
  NO_PROJECT_KEY,
  projectTerminals,
  type AppActions,
  type AppState,
  type BoardAgent,
  type BoardTemplate,
  type Compute,
  type TerminalSeed,
} from "../../state";
import { defaultMachine } from "../../workflows/model/machines";
import { resolveModelEndpoint } from "../../workflows/commands/modelProxy";
import { buildAgentCommand, cliById, paneSpecForSlot, type MachineAddress, type PaneSlot, type PaneSpec } from "../model/catalog";
import { leaf, leafCount, type LayoutNode } from "../model/layout";

export interface BoardSetupChoice {
  size: number;
  shapeId: string;
  custom: boolean;
}

/** What a picker hands over to start a board. */
export interface BoardLaunch {
  folderPath: string;
  folderName: string;
  projectName?: string;
  compute: Compute;
  layout: LayoutNode;
  /** One engine per leaf; without them every pane follows `agent`. */
  paneEngines?: PaneSlot[];
  agent: BoardAgent;
  setup?: BoardSetupChoice;
  saveTemplate?: { name: string };
}

export type LaunchActions = Pick<
  AppActions,
  | "setActiveProject"
  | "upsertFolder"
  | "addProject"
  | "addTerminal"
  | "setLayout"
  | "setActiveTerminal"
  | "saveTerminalSetup"
  | "upsertRecent"
  | "addTemplate"
>;

export interface LaunchContext {
  state: AppState;
  actions: LaunchActions;
  machine: MachineAddress;
  /** The new-project screen is showing: the launch's folder decides which project it lands in. */
  connecting: boolean;
}

/** The default AI machine as the board builds commands against it; both empty when there is none. */
export function boardMachine(settings: AppSettings): MachineAddress {
  const m = defaultMachine(settings);
  return { endpoint: m ? resolveModelEndpoint(m.endpoint) : "", model: m?.model ?? "" };
}

export function seedOfSpec(spec: PaneSpec): TerminalSeed {
  const seed: TerminalSeed = { name: spec.name };
  if (spec.command) seed.command = spec.command;
  if (spec.profileTag) seed.profileTag = spec.profileTag;
  if (spec.shell) seed.shell = spec.shell;
  if (spec.shellArgs) seed.shellArgs = spec.shellArgs;
  return seed;
}

/**
 * The pane of a favourite at leaf `index`: mode "all" runs the agent in every pane, "first" only
 * in the first, any other mode arms it behind the Run chip. Only panes that run it get its tag.
 */
function favoritePaneSeed(index: number, agent: BoardAgent, command: string | undefined, tag: string | undefined): TerminalSeed {
  if (!command) return {};
  const name = `${cliById(agent.agentId).name} ${index + 1}`;
  if (agent.mode === "all" || (agent.mode === "first" && index === 0)) {
    const seed: TerminalSeed = { name, command };
    if (tag) seed.profileTag = tag;
    return seed;
  }
  if (agent.mode === "first") return {};
  return { name, pendingCommand: command };
}

/** The project the launch lands in: its key, or null when nothing more is to be done. */
function targetProject(launch: BoardLaunch, ctx: LaunchContext): string | null {
  const { state, actions } = ctx;
  if (!ctx.connecting) {
    const active = state.projects.find((w) => w.id === state.activeProjectId);
    return active ? active.id : NO_PROJECT_KEY;
  }
  const found = state.projects.find((w) => samePath(w.path, launch.folderPath));
  if (found) {
    actions.setActiveProject(found.id);
    return projectTerminals(state, found.id).length > 0 ? null : found.id;
  }
  const name = launch.saveTemplate?.name.trim() || launch.projectName?.trim() || launch.folderName.trim();
  actions.upsertFolder(launch.folderPath, launch.folderName);
  const provider = state.settings.relayDefaultProvider;
  const project = actions.addProject(name, launch.folderPath, "terminal", launch.compute, provider);
  if (launch.compute === "hybrid") {
    registerRelayProject({ id: project.id, name: project.name, path: project.path, provider }).catch((e) =>
      console.warn("Relay workspace registration failed", errorText(e)),
    );
  }
  return project.id;
}

export function launchBoard(launch: BoardLaunch, ctx: LaunchContext): void {
  const target = targetProject(launch, ctx);
  if (target === null) return;
  const { actions, machine } = ctx;
  const { agent } = launch;
  const built = buildAgentCommand(agent.agentId, agent.customCommand ?? "", agent.model, agent.permission, machine);

  const panes = leafCount(launch.layout);
  let first: string | null = null;
  for (let i = 0; i < panes; i++) {
    const seed = launch.paneEngines
      ? seedOfSpec(paneSpecForSlot(launch.paneEngines[i] ?? { id: "none" }, i, machine))
      : favoritePaneSeed(i, agent, built.command, built.tag);
    const pane = actions.addTerminal(target, seed);
    first ??= pane.id;
  }
  actions.setLayout(target, launch.layout);
  if (first) actions.setActiveTerminal(target, first);

  if (launch.setup) {
    const { size, shapeId, custom } = launch.setup;
    actions.saveTerminalSetup({
      folderPath: launch.folderPath,
      folderName: launch.folderName,
      size,
      shapeId,
      custom,
      ...(custom ? { layout: launch.layout } : {}),
    });
  }
  actions.upsertRecent({ folderPath: launch.folderPath, folderName: launch.folderName, layout: launch.layout, agent });
  if (launch.saveTemplate) {
    actions.addTemplate({
      name: launch.saveTemplate.name,
      layout: launch.layout,
      agent,
      folderPath: launch.folderPath,
      folderName: launch.folderName,
    });
  }
}

/** A favourite starts as its own board in its own folder, run locally. */
export function favoriteLaunch(template: BoardTemplate): BoardLaunch {
  return {
    folderPath: template.folderPath,
    folderName: template.folderName || template.folderPath,
    projectName: template.name,
    compute: "local",
    layout: template.layout,
    agent: template.agent,
  };
}

/** One pane from the quick start: the choice at position 0, alone on the board and focused. */
export function startSinglePane(
  choiceId: string,
  key: string,
  actions: Pick<AppActions, "addTerminal" | "setLayout" | "setActiveTerminal">,
  machine: MachineAddress,
): void {
  const pane = actions.addTerminal(key, seedOfSpec(paneSpecForSlot({ id: choiceId }, 0, machine)));
  actions.setLayout(key, leaf());
  actions.setActiveTerminal(key, pane.id);
}
