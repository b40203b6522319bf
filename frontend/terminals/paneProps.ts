// What a terminal pane is given by its cell: the session to run and how to show it.
import type { UsageReport } from "./model/usageFilter";

export type PaneStatus = "running" | "exited" | "failed";

export interface PaneProps {
  id: string;
  cwd: string;
  shell?: string;
  shellArgs?: string[];
  env?: Record<string, string>;
  command?: string;
  onSessionMiss?: () => string | undefined | null;
  fontSize: number;
  visible: boolean;
  active: boolean;
  onStatus?: (status: PaneStatus, code?: number | null) => void;
  onTitle?: (title: string) => void;
  onPrompt?: (text: string) => void;
  onUsage?: (report: UsageReport) => void;
  onFontSizeChange?: (size: number) => void;
}
