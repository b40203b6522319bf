// The extra environment of a pane's session: Aider's colours taken from the theme, and the relay
// variables of a hybrid project. The native side passes on only names that begin with HALVEX_ or
// AIDER_.

export interface EnvProject {
  id: string;
  compute: "local" | "hybrid";
  relayProvider?: string;
}

export type CssVarReader = (name: string) => string;

export function readCssVar(name: string): string {
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
}

export function sessionEnv(
  project: EnvProject | null | undefined,
  relayDefaultProvider: string,
  readVar: CssVarReader = readCssVar,
  light: boolean = document.documentElement.getAttribute("data-theme") === "light",
): Record<string, string> {
  const v = (name: string, fallback: string) => readVar(name) || fallback;
  const text = v("--text", light ? "#1f2430" : "#d7dce8");
  const accent = v("--accent", "#6c7cff");
  const env: Record<string, string> = {
    AIDER_ASSISTANT_OUTPUT_COLOR: text,
    AIDER_USER_INPUT_COLOR: accent,
    AIDER_TOOL_OUTPUT_COLOR: v("--text-dim", light ? "#5b6478" : "#8b93a7"),
    AIDER_TOOL_WARNING_COLOR: light ? "#a9761a" : "#e2b340",
    AIDER_TOOL_ERROR_COLOR: v("--danger", "#f06565"),
    AIDER_COMPLETION_MENU_COLOR: text,
    AIDER_COMPLETION_MENU_BG_COLOR: v("--surface", "#151a26"),
    AIDER_COMPLETION_MENU_CURRENT_COLOR: v("--accent-text", "#ffffff"),
    AIDER_COMPLETION_MENU_CURRENT_BG_COLOR: accent,
    AIDER_CODE_THEME: light ? "default" : "monokai",
  };
  if (project && project.compute === "hybrid") {
    env.HALVEX_WORKSPACE_ID = project.id;
    env.HALVEX_RELAY_ENABLED = "1";
    env.HALVEX_RELAY_PROVIDER = project.relayProvider || relayDefaultProvider;
  }
  return env;
}
