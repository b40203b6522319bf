// The application state store's public surface.
export { createAppStore, createStore, watchStore, type ActionListener, type AppStore, type Store } from "./store";
export { appReducer } from "./reducer";
export type { AppAction } from "./actions";
export { createAppActions, recentSetupId, type AppActions } from "./appActions";
export { boardSnapshotOf, initialAppState, makeTerminalRecord, projectTerminals, withBoardSnapshot, type TerminalSeed } from "./board";
export { appIsVisible, completionSeenNow } from "./completionMarks";
export { crewPresets, crewRoles } from "./crewPresets";
export { clipName, cutAtWord, folderBaseName, formatAgo, formatDateTime } from "./format";
export { makeId, nowIso } from "./ids";
export { emptyPersistedState, loadAppState, saveAppState } from "./persistence";
export {
  INTAKE_KEY_PREFIX,
  NOTIFICATIONS_KEY,
  PROJECTS_EXPANDED_KEY,
  SEEN_WHATS_NEW_KEY,
  SIDEBAR_SCROLL_KEY,
  STATE_CORRUPT_KEY,
  STATE_KEY,
  readSeenWhatsNew,
  readSidebarScroll,
  writeSeenWhatsNew,
  writeSidebarScroll,
} from "./storageKeys";
export * from "./types";
