// A Workflows conversation with a coding agent and the items of its transcript.

export type ThreadStatus = "idle" | "running" | "awaiting_approval" | "failed";
export type ThreadPermission = "plan" | "acceptEdits" | "full";
export type ThreadEngine = "claude" | "local";

interface ItemBase {
  /** "ti_" and a random UUID. */
  id: string;
  /** ISO time the item was added. */
  at: string;
}

export interface UserItem extends ItemBase {
  kind: "user";
  text: string;
}

export interface AssistantItem extends ItemBase {
  kind: "assistant";
  text: string;
  /** The text before the summary block was taken out; absent when equal to `text`. */
  raw?: string;
}

export interface ToolItem extends ItemBase {
  kind: "tool";
  toolUseId: string;
  name: string;
  summary: string;
  result?: string;
  isError?: boolean;
}

export interface NoticeItem extends ItemBase {
  kind: "notice";
  tone: "info" | "error";
  text: string;
}

export interface ProofItem extends ItemBase {
  kind: "proof";
  ok: boolean;
  command: string;
  output: string;
  durationMs: number;
  timedOut: boolean;
}

export type ThreadItem = UserItem | AssistantItem | ToolItem | NoticeItem | ProofItem;

export interface ThreadUsage {
  inputTokens: number;
  outputTokens: number;
  costUsd: number;
  turns: number;
}

export interface SummaryNote {
  what: string;
  test: string;
}

/** The staged run of a request; its stages are driven elsewhere, the transcript only reads it. */
export interface OrchestrationRecord {
  phase?: string;
  reviews?: { verdict: "pass" | "changes"; summary: string; notes?: string[] }[];
  reviewInconclusive?: boolean;
  [field: string]: unknown;
}

export interface Thread {
  id: string;
  projectId: string;
  agentId?: string;
  routineId?: string;
  loopId?: string;
  engine?: ThreadEngine;
  title: string;
  titleCustom?: boolean;
  model?: string;
  permission: ThreadPermission;
  orchestrationChoice?: string;
  status: ThreadStatus;
  items: ThreadItem[];
  unread: boolean;
  filesTouched?: string[];
  filesDeleted?: string[];
  usage: ThreadUsage;
  runId?: string;
  runPermission?: ThreadPermission;
  lastError?: string;
  repairAttempts?: number;
  sessionId?: string;
  sessionByRole?: Record<string, string>;
  summaryNote?: SummaryNote;
  orchestration?: OrchestrationRecord;
  createdAt: string;
  updatedAt: string;
  [field: string]: unknown;
}
