// Puts the snip views into the main window's shell when the application module loads.
import { createElement, lazy, Suspense } from "react";
import { registerSettingsPage, registerShellView } from "../ui/slots";
import { SnipController } from "./SnipController";

// The settings page loads when it is first opened.
const SnipSettings = lazy(() => import("./SnipSettings"));

registerShellView("SnipController", SnipController);
registerSettingsPage("snip", () => createElement(Suspense, { fallback: null }, createElement(SnipSettings)));
