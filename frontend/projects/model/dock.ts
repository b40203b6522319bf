// Pure rules of the project dock: its tabs, its width, file sizes and absolute file paths.

export type DockTab = "browser" | "changes" | "files";

export const dockTabs: readonly { id: DockTab; label: string }[] = [
  { id: "browser", label: "Browser" },
  { id: "changes", label: "Changes" },
  { id: "files", label: "Files" },
];

export const DOCK_MIN_WIDTH = 300;
export const DOCK_MAX_WIDTH = 900;
export const DOCK_DEFAULT_WIDTH = 420;
export const DOCK_KEY_STEP = 24;
/** The dock never takes more than this share of the stage, so the board stays usable. */
const DOCK_MAX_SHARE = 0.6;

export function resolveDockTab(stored: unknown): DockTab {
  return dockTabs.some((tab) => tab.id === stored) ? (stored as DockTab) : "changes";
}

export function clampDockWidth(width: unknown, parentWidth?: number): number {
  let value = typeof width === "number" && Number.isFinite(width) ? width : DOCK_DEFAULT_WIDTH;
  value = Math.min(DOCK_MAX_WIDTH, Math.max(DOCK_MIN_WIDTH, value));
  if (parentWidth !== undefined && parentWidth > 0) value = Math.min(value, DOCK_MAX_SHARE * parentWidth);
  return Math.round(value);
}

export function formatFileSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${(bytes / 1024).toFixed(bytes < 10_240 ? 1 : 0)} KB`;
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}

export function joinProjectPath(projectPath: string, rel: string): string {
  const separator = projectPath.includes("\\") ? "\\" : "/";
  const base = projectPath.replace(/[\\/]+$/, "");
  return `${base}${separator}${rel.split("/").join(separator)}`;
}
