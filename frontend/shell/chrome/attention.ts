import { loopDisplayName, useLoops } from "../../workflows/loops";
import { useThreads } from "../../workflows/threads";
import { attentionCount } from "../inbox/rows";
import { useNotifications } from "../../ui/notifications";
import { useAppSelector } from "../../ui/app-store";
import type { TerminalRecord } from "../../state/types";
import type { AppMode } from "../../state/settings/defaults";

export interface AttentionCounts {
  byMode: Record<AppMode, number>;
  /** Everything new or waiting: the title bar's inbox count and Home's "Waiting on you". */
  inbox: number;
}

/** The same panes with the same names: all the counts read of them. */
function sameMarkedPanes(a: TerminalRecord[], b: TerminalRecord[]): boolean {
  return a.length === b.length && a.every((t, i) => t.id === b[i].id && t.projectId === b[i].projectId && t.name === b[i].name);
}

export function useAttentionCounts(): AttentionCounts {
  const unreadTerminalCompletions = useAppSelector((s) => s.unreadTerminalCompletions);
  // Only the panes with an unread mark count; their busy flags do not.
  const marked = useAppSelector((s) => s.terminals.filter((t) => s.unreadTerminalCompletions[t.id] === true), sameMarkedPanes);
  const projects = useAppSelector((s) => s.projects);
  const { inbox } = useThreads();
  const { notes } = useNotifications();
  const { loops, unreadCount } = useLoops();
  const marks = Object.keys(unreadTerminalCompletions);
  return {
    byMode: { code: marks.length, agents: inbox.length, factory: unreadCount },
    inbox: attentionCount({
      inbox,
      loops,
      loopName: loopDisplayName,
      unreadTerminalCompletions,
      terminals: marked,
      projectIds: new Set(projects.map((p) => p.id)),
      notes,
    }),
  };
}
