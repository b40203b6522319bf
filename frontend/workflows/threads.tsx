// The Workflows provider's public surface: the threads, workflows, prompts, per-project
// preferences and spend ledger kept under "halvex.desktop.threads.v1", the inbox derived from the
// threads, and the actions the shell's views use. Running turns is the Workflows engine's part.
export {
  ThreadsProvider,
  useThreads,
  type SavePromptFields,
  type ThreadsActions,
  type ThreadsContextValue,
  type ThreadsContextValue as ThreadsApi,
} from "./ThreadsProvider";
export {
  THREADS_KEY,
  inboxOf,
  localDateKey,
  type InboxEntry,
  type InboxKind,
  type ProjectPrefs,
  type Routine,
  type SavedPrompt,
  type Thread,
  type ThreadItem,
  type ThreadStatus,
  type WorkflowAgent,
  type WorkflowsState,
} from "./model/threadsState";
