import { useLoops } from "../../workflows/loops";
import { useThreads } from "../../workflows/threads";
import { useNotifications } from "../ui/notifications";
import { useApp } from "../ui/app-store";
import type { AppMode } from "../state/settings/defaults";

export interface AttentionCounts {
  byMode: Record<AppMode, number>;
  /** Everything new or waiting: the title bar's inbox count. */
  inbox: number;
}

export function useAttentionCounts(): AttentionCounts {
  const { state } = useApp();
  const { inbox } = useThreads();
  const { unread } = useNotifications();
  const { unreadCount } = useLoops();
  const marks = Object.keys(state.unreadTerminalCompletions);
  const liveIds = new Set(state.terminals.map((t) => t.id));
  const liveMarks = marks.filter((id) => liveIds.has(id)).length;
  return {
    byMode: { code: marks.length, agents: inbox.length, factory: unreadCount },
    inbox: inbox.length + unread + unreadCount + liveMarks,
  };
}
