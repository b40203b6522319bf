// Puts a theme on the document. Components draw only with the design tokens, so changing the
// document's attributes and inline tokens restyles the whole window at once.
import { themeById, themeTokenNames, type ThemeMode } from "./themes";

export const THEME_CHANGE_EVENT = "halvex:theme-change";

const DARK_QUERY = "(prefers-color-scheme: dark)";

function systemMode(): ThemeMode {
  return typeof window.matchMedia === "function" && window.matchMedia(DARK_QUERY).matches ? "dark" : "light";
}

/**
 * Applies the theme with this id (unknown ids show "dark") and returns the function that stops
 * following the system's colour scheme; only the "system" theme follows it.
 */
export function applyTheme(id: string): () => void {
  const theme = themeById(id);
  const root = document.documentElement;

  const apply = () => {
    const mode = theme.id === "system" ? systemMode() : theme.mode;
    root.setAttribute("data-theme", mode);
    root.setAttribute("data-theme-id", theme.id);
    for (const token of themeTokenNames) root.style.removeProperty(token);
    if (theme.tokens) {
      for (const token of themeTokenNames) root.style.setProperty(token, theme.tokens[token]);
    }
    window.dispatchEvent(new Event(THEME_CHANGE_EVENT));
  };

  apply();
  if (theme.id !== "system" || typeof window.matchMedia !== "function") return () => {};
  const query = window.matchMedia(DARK_QUERY);
  query.addEventListener("change", apply);
  return () => query.removeEventListener("change", apply);
}
