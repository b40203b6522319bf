import { loopDisplayName, useLoops } from "../../workflows/loops";
import { useThreads } from "../../workflows/threads";
import { attentionCount } from "../inbox/rows";
import { useNotifications } from "../../ui/notifications";
import { useApp } from "../../ui/app-store";
import type { AppMode } from "../../state/settings/defaults";

export interface AttentionCounts {
  byMode: Record<AppMode, number>;
  /** Everything new or waiting: the title bar's inbox count and Home's "Waiting on you". */
  inbox: number;
}

export function useAttentionCounts(): AttentionCounts {
  const { state } = useApp();
  const { inbox } = useThreads();
  const { notes } = useNotifications();
  const { loops, unreadCount } = useLoops();
  const marks = Object.keys(state.unreadTerminalCompletions);
  return {
    byMode: { code: marks.length, agents: inbox.length, factory: unreadCount },
    inbox: attentionCount({
      inbox,
      loops,
      loopName: loopDisplayName,
      unreadTerminalCompletions: state.unreadTerminalCompletions,
      terminals: state.terminals,
      projectIds: new Set(state.projects.map((p) => p.id)),
      notes,
    }),
  };
}
