// The sixteen ANSI colours of the terminal panes for each theme, and the widget theme read from
// the document's current theme. Themes without a palette of their own use the mode's default.

export interface AnsiPalette {
  black: string;
  red: string;
  green: string;
  yellow: string;
  blue: string;
  magenta: string;
  cyan: string;
  white: string;
  brightBlack: string;
  brightRed: string;
  brightGreen: string;
  brightYellow: string;
  brightBlue: string;
  brightMagenta: string;
  brightCyan: string;
  brightWhite: string;
}

export interface TerminalTheme extends AnsiPalette {
  background: string;
  foreground: string;
  cursor: string;
  cursorAccent: string;
  selectionBackground: string;
}

const defaultDark: AnsiPalette = {
  black: "#11151f",
  red: "#f06565",
  green: "#34d399",
  yellow: "#e2b340",
  blue: "#6c7cff",
  magenta: "#b78bff",
  cyan: "#38bdf8",
  white: "#d7dce8",
  brightBlack: "#3b4252",
  brightRed: "#ff7b7b",
  brightGreen: "#5be9b9",
  brightYellow: "#f5cd5f",
  brightBlue: "#8090ff",
  brightMagenta: "#c9a9ff",
  brightCyan: "#67d2ff",
  brightWhite: "#ffffff",
};

const defaultLight: AnsiPalette = {
  black: "#1f2430",
  red: "#d64545",
  green: "#16a34a",
  yellow: "#b8860b",
  blue: "#4f5dde",
  magenta: "#9333ea",
  cyan: "#0e7490",
  white: "#6b7280",
  brightBlack: "#9aa0b0",
  brightRed: "#e05a5a",
  brightGreen: "#22b85a",
  brightYellow: "#c79a2e",
  brightBlue: "#6573e6",
  brightMagenta: "#a855f7",
  brightCyan: "#0ea5c4",
  brightWhite: "#1f2430",
};

const midnight: AnsiPalette = {
  black: "#1a1f2e",
  red: "#ef7a85",
  green: "#5ad6a8",
  yellow: "#d6b66a",
  blue: "#818cf8",
  magenta: "#a78bfa",
  cyan: "#5fc9e8",
  white: "#c5cae0",
  brightBlack: "#4a5276",
  brightRed: "#ff97a0",
  brightGreen: "#7ce8c0",
  brightYellow: "#e8cd85",
  brightBlue: "#9aa3ff",
  brightMagenta: "#c0a8ff",
  brightCyan: "#82dcf5",
  brightWhite: "#f0f2fb",
};

const nocturne: AnsiPalette = {
  black: "#21222c",
  red: "#ff5555",
  green: "#50fa7b",
  yellow: "#f1fa8c",
  blue: "#bd93f9",
  magenta: "#ff79c6",
  cyan: "#8be9fd",
  white: "#f8f8f2",
  brightBlack: "#6272a4",
  brightRed: "#ff6e6e",
  brightGreen: "#69ff94",
  brightYellow: "#ffffa5",
  brightBlue: "#d6acff",
  brightMagenta: "#ff92df",
  brightCyan: "#a4ffff",
  brightWhite: "#ffffff",
};

const harborParchment: AnsiPalette = {
  black: "#073642",
  red: "#dc322f",
  green: "#859900",
  yellow: "#b58900",
  blue: "#268bd2",
  magenta: "#d33682",
  cyan: "#2aa198",
  white: "#eee8d5",
  brightBlack: "#586e75",
  brightRed: "#cb4b16",
  brightGreen: "#93a1a1",
  brightYellow: "#839496",
  brightBlue: "#657b83",
  brightMagenta: "#6c71c4",
  brightCyan: "#94a3a3",
  brightWhite: "#fdf6e3",
};

const ember: AnsiPalette = {
  black: "#282828",
  red: "#cc241d",
  green: "#98971a",
  yellow: "#d79921",
  blue: "#458588",
  magenta: "#b16286",
  cyan: "#689d6a",
  white: "#a89984",
  brightBlack: "#928374",
  brightRed: "#fb4934",
  brightGreen: "#b8bb26",
  brightYellow: "#fabd2f",
  brightBlue: "#83a598",
  brightMagenta: "#d3869b",
  brightCyan: "#8ec07c",
  brightWhite: "#ebdbb2",
};

const terracotta: AnsiPalette = {
  black: "#fbf1c7",
  red: "#cc241d",
  green: "#98971a",
  yellow: "#d79921",
  blue: "#458588",
  magenta: "#b16286",
  cyan: "#689d6a",
  white: "#7c6f64",
  brightBlack: "#928374",
  brightRed: "#9d0006",
  brightGreen: "#79740e",
  brightYellow: "#b57614",
  brightBlue: "#076678",
  brightMagenta: "#8f3f71",
  brightCyan: "#427b58",
  brightWhite: "#3c3836",
};

const neon: AnsiPalette = {
  black: "#1a1030",
  red: "#ff3b6b",
  green: "#2bff88",
  yellow: "#ffea00",
  blue: "#00b3ff",
  magenta: "#ff2bd6",
  cyan: "#00fff7",
  white: "#f0e6ff",
  brightBlack: "#6d5a8c",
  brightRed: "#ff6b92",
  brightGreen: "#6cffab",
  brightYellow: "#fff45c",
  brightBlue: "#5cc8ff",
  brightMagenta: "#ff5ce0",
  brightCyan: "#7afff9",
  brightWhite: "#ffffff",
};

const phosphor: AnsiPalette = {
  black: "#0a160a",
  red: "#ff5f56",
  green: "#00ff41",
  yellow: "#b8ff00",
  blue: "#00ff9f",
  magenta: "#5fff87",
  cyan: "#00ffcc",
  white: "#c8ffcf",
  brightBlack: "#2c7a3f",
  brightRed: "#ff8079",
  brightGreen: "#4dff79",
  brightYellow: "#d4ff4d",
  brightBlue: "#4dffba",
  brightMagenta: "#8fffaa",
  brightCyan: "#4dffd9",
  brightWhite: "#e6ffe9",
};

const slateMint: AnsiPalette = {
  black: "#222528",
  red: "#e5737a",
  green: "#5fd4a8",
  yellow: "#d9bf73",
  blue: "#6fa8dc",
  magenta: "#b99ae0",
  cyan: "#56bfd6",
  white: "#c8cdca",
  brightBlack: "#666e6b",
  brightRed: "#f29499",
  brightGreen: "#86e5c1",
  brightYellow: "#e8d292",
  brightBlue: "#93c0ea",
  brightMagenta: "#cdb5ec",
  brightCyan: "#85dadc",
  brightWhite: "#f2f4f3",
};

export const defaultDarkPalette = defaultDark;
export const defaultLightPalette = defaultLight;

/** Palettes by theme id. */
export const terminalPalettes: Readonly<Record<string, AnsiPalette>> = {
  midnight,
  nocturne,
  harbor: harborParchment,
  parchment: harborParchment,
  ember,
  terracotta,
  "neon-cascade": neon,
  cyberpunk: neon,
  "phosphor-rain": phosphor,
  "slate-mint": slateMint,
};

export function terminalPaletteFor(themeId: string, mode: "dark" | "light"): AnsiPalette {
  return terminalPalettes[themeId] ?? (mode === "light" ? defaultLight : defaultDark);
}

function cssVar(name: string, fallback: string): string {
  const value = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  return value || fallback;
}

/** The pane widget's colours for the theme the document shows now. */
export function terminalTheme(): TerminalTheme {
  const root = document.documentElement;
  const light = root.getAttribute("data-theme") === "light";
  const themeId = root.getAttribute("data-theme-id") || "dark";
  return {
    background: cssVar("--bg-panel", light ? "#ffffff" : "#0c0f17"),
    foreground: cssVar("--text", light ? "#1f2430" : "#d6dbe6"),
    cursor: cssVar("--accent", "#6c7cff"),
    cursorAccent: cssVar("--accent-text", light ? "#ffffff" : "#0c0f17"),
    selectionBackground: cssVar("--accent-soft", light ? "#c9d2f0" : "#2a3358"),
    ...terminalPaletteFor(themeId, light ? "light" : "dark"),
  };
}
