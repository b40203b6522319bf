// Puts the voice agent's views into the main window's shell. The bar and the settings page load
// when they are first shown, so a user who never turns the agent on never loads them.
import { createElement, lazy, Suspense } from "react";
import { registerSettingsPage, registerShellView } from "../ui/slots";

const AgentBar = lazy(() => import("./AgentBar"));
const AgentSettings = lazy(() => import("./AgentSettings"));

export function registerVoiceViews(): void {
  registerShellView("AgentBar", () => createElement(Suspense, { fallback: null }, createElement(AgentBar)));
  registerSettingsPage("agent", () => createElement(Suspense, { fallback: null }, createElement(AgentSettings)));
}
