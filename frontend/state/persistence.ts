// Loading and saving the persisted part of the application state. The loader migrates documents
// written by earlier versions and reads every entry defensively: one bad entry drops only itself,
// and a document that cannot be read at all is set aside before the defaults replace it.
import { readStorage, reportStorageSave, writeStorage } from "../platform/local-storage";
import { isValidLayout } from "../terminals/model/layout";
import { endpointHost, newMachine, type AiMachine } from "../workflows/model/machines";
import { defaultSettings, type AppMode, type AppSettings } from "./settings/defaults";
import { seedCrewPresets } from "./crewPresets";
import { folderBaseName } from "./format";
import { makeId, nowIso } from "./ids";
import { withoutSecrets } from "./settings/secret-fields";
import { STATE_CORRUPT_KEY, STATE_KEY } from "./storageKeys";
import type {
  BoardSnapshot,
  BoardTemplate,
  CrewTemplate,
  FolderEntry,
  PersistedField,
  PersistedState,
  RecentSetup,
  SavedTerminal,
  TerminalSetup,
  Project,
} from "./types";
import { PERSISTED_FIELDS } from "./types";

type Obj = Record<string, unknown>;

function isObj(v: unknown): v is Obj {
  return !!v && typeof v === "object" && !Array.isArray(v);
}

const str = (v: unknown): string | undefined => (typeof v === "string" ? v : undefined);

export function emptyPersistedState(): PersistedState {
  return {
    projects: [],
    activeProjectId: null,
    settings: { ...defaultSettings, machines: [] },
    sidebarCollapsed: false,
    templates: [],
    crewTemplates: [],
    seededPresetIds: [],
    recentSetups: [],
    folderHistory: [],
    projectBoards: {},
  };
}

function leadToDirector(team: unknown): unknown {
  if (!Array.isArray(team) || !team.some((m) => isObj(m) && m.role === "lead")) return team;
  return team.map((m) => (isObj(m) && m.role === "lead" ? { ...m, role: "director" } : m));
}

function loadCrewTemplates(doc: Obj): CrewTemplate[] {
  const raw = "crewTemplates" in doc ? doc.crewTemplates : doc.swarmTemplates;
  if (!Array.isArray(raw)) return [];
  return raw
    .filter((t): t is Obj => isObj(t) && typeof t.presetId === "string" && typeof t.name === "string")
    .map((t) => ({ ...t, team: leadToDirector(t.team) }) as unknown as CrewTemplate);
}

const OLD_CREW_DEFAULTS: Record<string, string> = {
  director: "claude-fable-5",
  scout: "claude-haiku-4-5",
  builder: "claude-opus-4-8",
  reviewer: "claude-sonnet-4-6",
  tester: "claude-sonnet-4-6",
};

function loadProject(entry: unknown): Project | null {
  if (!isObj(entry) || typeof entry.id !== "string" || entry.id === "" || typeof entry.path !== "string") return null;
  const { taskId, ...w } = entry;
  const id = entry.id;
  const name = typeof w.name === "string" ? w.name : "Untitled workspace";
  const out: Obj = { ...w, name };

  const missionId = str(w.missionId) ?? str(taskId);
  if (missionId !== undefined) out.missionId = missionId;
  else delete out.missionId;

  if (typeof w.nameCustom === "boolean") out.nameCustom = w.nameCustom;
  else out.nameCustom = name.trim() !== "" && name.trim() !== folderBaseName(entry.path);

  if (w.type === "crew" || w.type === "swarm") {
    out.type = "factory";
    out.revuDidarevProjectId = str(w.revuDidarevProjectId) ?? `${id}-dark`;
    out.legacyTeamProjectId = str(w.legacyTeamProjectId) ?? id;
  } else {
    out.type = w.type === "factory" ? "factory" : "terminal";
  }

  if (out.legacyTeamProjectId && !out.orchestrationStrategy && isObj(out.crewModels)) {
    const models = out.crewModels;
    const allOldDefaults = Object.entries(OLD_CREW_DEFAULTS).every(([role, model]) => models[role] === model);
    if (allOldDefaults) {
      out.orchestrationStrategy = "balanced";
      out.crewModels = Object.fromEntries(Object.keys(models).map((role) => [role, "auto"]));
    }
  }

  out.compute = w.compute === "hybrid" ? "hybrid" : "local";
  out.createdAt = str(w.createdAt) ?? nowIso();
  out.lastOpenedAt = str(w.lastOpenedAt) ?? out.createdAt;
  return out as unknown as Project;
}

function loadMachine(entry: unknown): AiMachine | null {
  if (!isObj(entry) || typeof entry.id !== "string") return null;
  return {
    ...newMachine({ id: entry.id }),
    ...entry,
    name: str(entry.name) ?? "",
    endpoint: str(entry.endpoint) ?? "",
    model: str(entry.model) ?? "",
    share: str(entry.share) ?? "",
    token: str(entry.token) ?? "",
    modelOptions: isObj(entry.modelOptions) ? (entry.modelOptions as AiMachine["modelOptions"]) : {},
    knownModels: Array.isArray(entry.knownModels) ? entry.knownModels.filter((m): m is string => typeof m === "string") : [],
  };
}

function loadSettings(stored: unknown): AppSettings {
  const storedObj = isObj(stored) ? stored : null;
  const settings = { ...defaultSettings, ...(storedObj ?? {}) } as AppSettings & Obj;

  if (storedObj && !("reopenLastWorkspace" in storedObj)) settings.resumeAgentSessions = true;

  const machines = Array.isArray(settings.machines) ? settings.machines.map(loadMachine).filter((m): m is AiMachine => m !== null) : [];
  if (machines.length > 0) {
    settings.machines = machines;
    if (typeof settings.defaultMachineId !== "string") settings.defaultMachineId = "";
  } else {
    const endpoint = (str(settings.localModelEndpoint) ?? "").trim();
    if (endpoint === "") {
      settings.machines = [];
      settings.defaultMachineId = "";
    } else {
      const machine = newMachine({
        id: makeId("machine"),
        name: endpointHost(endpoint) || "My AI machine",
        endpoint,
        model: str(settings.localModelName) ?? "",
      });
      settings.machines = [machine];
      settings.defaultMachineId = machine.id;
    }
  }

  const mode = settings.appMode as unknown;
  settings.appMode = (
    mode === "agent" || mode === "thread" ? "agents" : mode === "agents" || mode === "code" || mode === "factory" ? mode : "code"
  ) as AppMode;
  return settings;
}

function loadSavedTerminal(entry: Obj): SavedTerminal {
  const out: SavedTerminal = {
    name: str(entry.name) ?? "",
    slotId: str(entry.slotId) ?? "",
  };
  if (entry.nameCustom === true) out.nameCustom = true;
  for (const key of ["shell", "profileTag", "command", "agentSessionId"] as const) {
    const v = str(entry[key]);
    if (v !== undefined) out[key] = v;
  }
  if (Array.isArray(entry.shellArgs)) out.shellArgs = entry.shellArgs.filter((a): a is string => typeof a === "string");
  return out;
}

function loadBoards(raw: unknown): Record<string, BoardSnapshot> {
  if (!isObj(raw)) return {};
  const out: Record<string, BoardSnapshot> = {};
  for (const [id, board] of Object.entries(raw)) {
    if (!isObj(board) || !isValidLayout(board.layout) || !Array.isArray(board.terminals)) continue;
    out[id] = { layout: board.layout, terminals: board.terminals.filter(isObj).map(loadSavedTerminal) };
  }
  return out;
}

function loadFolders(raw: unknown): FolderEntry[] {
  if (!Array.isArray(raw)) return [];
  return raw
    .filter((f): f is Obj => isObj(f) && typeof f.path === "string" && typeof f.name === "string")
    .map((f) => ({
      ...f,
      path: f.path as string,
      name: f.name as string,
      pinned: f.pinned === true,
      useCount: typeof f.useCount === "number" && Number.isFinite(f.useCount) ? f.useCount : 0,
      lastUsedAt: str(f.lastUsedAt) ?? "",
    }));
}

function withValidLayout<T>(raw: unknown): T[] {
  if (!Array.isArray(raw)) return [];
  return raw.filter((e) => isObj(e) && isValidLayout(e.layout)) as T[];
}

function loadTerminalSetup(raw: unknown): TerminalSetup | undefined {
  if (!isObj(raw) || typeof raw.size !== "number" || typeof raw.shapeId !== "string") return undefined;
  return raw as unknown as TerminalSetup;
}

function loadCrewSetup(doc: Obj): Record<string, unknown> | undefined {
  const raw = "crewSetup" in doc ? doc.crewSetup : doc.swarmSetup;
  if (!isObj(raw)) return undefined;
  return "team" in raw ? { ...raw, team: leadToDirector(raw.team) } : raw;
}

function migrate(doc: Obj): PersistedState {
  const seeded = seedCrewPresets(
    loadCrewTemplates(doc),
    Array.isArray(doc.seededPresetIds) ? doc.seededPresetIds.filter((s): s is string => typeof s === "string") : [],
  );

  const projects: Project[] = [];
  const seenIds = new Set<string>();
  for (const entry of Array.isArray(doc.workspaces) ? doc.workspaces : []) {
    const w = loadProject(entry);
    if (w && !seenIds.has(w.id)) {
      seenIds.add(w.id);
      projects.push(w);
    }
  }

  const settings = loadSettings(doc.settings);

  const state: PersistedState = {
    projects,
    activeProjectId: str(doc.activeWorkspaceId) ?? null,
    settings,
    sidebarCollapsed: doc.sidebarCollapsed === true,
    templates: withValidLayout<BoardTemplate>(doc.templates),
    crewTemplates: seeded.crewTemplates,
    seededPresetIds: seeded.seededPresetIds,
    recentSetups: withValidLayout<RecentSetup>(doc.recentSetups),
    folderHistory: loadFolders(doc.folderHistory),
    projectBoards: loadBoards(doc.workspaceBoards),
  };
  const terminalSetup = loadTerminalSetup(doc.terminalSetup);
  if (terminalSetup) state.terminalSetup = terminalSetup;
  const crewSetup = loadCrewSetup(doc);
  if (crewSetup) state.crewSetup = crewSetup;
  return state;
}

/** The persisted part of the state, migrated and validated. Never throws. */
export function loadAppState(): PersistedState {
  const raw = readStorage(STATE_KEY);
  if (raw === null || raw === "") {
    return { ...emptyPersistedState(), ...seedCrewPresets([], []) };
  }
  try {
    const doc: unknown = JSON.parse(raw);
    if (!isObj(doc)) throw new Error("the stored state is not an object");
    return migrate(doc);
  } catch (e) {
    console.warn("Failed to load saved state, starting fresh.", e);
    // Kept aside so the user's projects can still be recovered after the next save replaces it.
    writeStorage(STATE_CORRUPT_KEY, raw);
    return emptyPersistedState();
  }
}

const STATE_CONTENTS = "your projects and settings";

/** Fields the stored document keeps under their older names. */
const STORED_AS: Partial<Record<PersistedField, string>> = {
  projects: "workspaces",
  activeProjectId: "activeWorkspaceId",
  projectBoards: "workspaceBoards",
};

/**
 * The persisted fields' values, in order: a change of any of them is what makes the document
 * worth writing again (busy and status changes never rewrite storage).
 */
export function persistedValues(state: PersistedState): unknown[] {
  return PERSISTED_FIELDS.map((field) => state[field]);
}

/**
 * Writes the persisted part. Credentials among the settings never enter the text: the secret
 * store keeps them (see the settings' secret sync, which puts them back after start).
 */
export function saveAppState(state: PersistedState): void {
  try {
    const doc = Object.fromEntries(
      PERSISTED_FIELDS.map((field) => [STORED_AS[field] ?? field, field === "settings" ? withoutSecrets(state.settings) : state[field]]),
    );
    window.localStorage.setItem(STATE_KEY, JSON.stringify(doc));
  } catch (e) {
    console.warn("Failed to persist state.", e);
    reportStorageSave({ key: STATE_KEY, what: STATE_CONTENTS, saved: false });
    return;
  }
  reportStorageSave({ key: STATE_KEY, what: STATE_CONTENTS, saved: true });
}
