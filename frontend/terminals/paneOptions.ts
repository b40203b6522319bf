// The terminal widget's options: fixed ones, and the appearance that follows the theme.
import type { ITerminalOptions } from "@xterm/xterm";
import { terminalTheme } from "./model/palettes";

const FALLBACK_FONT = 'ui-monospace, "Cascadia Code", Consolas, monospace';

export function terminalFontFamily(): string {
  const v = getComputedStyle(document.documentElement).getPropertyValue("--font-term").trim();
  return v || FALLBACK_FONT;
}

/** The options that change with the theme; set again on every theme change. */
export function appearanceOptions(): ITerminalOptions {
  return {
    fontFamily: terminalFontFamily(),
    lineHeight: 1.25,
    fontWeight: 400,
    fontWeightBold: 600,
    cursorStyle: "bar",
    cursorWidth: 2,
    cursorInactiveStyle: "outline",
    drawBoldTextInBrightColors: false,
    theme: terminalTheme(),
  };
}

export function widgetOptions(fontSize: number): ITerminalOptions {
  return {
    ...appearanceOptions(),
    fontSize,
    cursorBlink: true,
    smoothScrollDuration: 80,
    scrollback: 10_000,
    allowProposedApi: true,
  };
}
