import path from "node:path";
import { RuleTester } from "eslint";
import tseslint from "typescript-eslint";
import { bridgeName, layers } from "./layers.mjs";

const tester = new RuleTester({ languageOptions: { parser: tseslint.parser, ecmaVersion: 2022, sourceType: "module" } });
const at = (rel: string) => path.join(process.cwd(), rel);
const ok = (file: string, code: string) => ({ filename: at(file), code });
const bad = (file: string, code: string) => ({ filename: at(file), code, errors: 1 });

tester.run("layers", layers, {
  valid: [
    ok("terminals/model/catalog.ts", 'import { x } from "../../workflows/model/machines";'),
    ok("state/types.ts", 'import type { LayoutNode } from "../terminals/model/layout";'),
    ok("ui/Modal.tsx", 'import { createPortal } from "react-dom";'),
    ok("terminals/GridCell.tsx", 'import { revealInFileManager } from "../shell/commands";'),
    ok("terminals/GridCell.tsx", 'import { TerminalPane } from "./TerminalPane";'),
    ok("terminals/setup/views.tsx", 'import { TerminalGrid } from "../TerminalGrid";'),
    ok("shell/chrome/TitleBar.tsx", 'import { useThreads } from "../../workflows/threads";'),
    ok("shell/App.tsx", 'import "../terminals/register";'),
    ok("terminals/TerminalGrid.test.tsx", 'import { AppProvider } from "../shell/root/AppProvider";'),
    ok("workflows/engine/threadsEngine.ts", 'import { thread } from "../model/thread";'),
    ok("workflows/views/ThreadView.tsx", 'import { startRun } from "../engine/threadsEngine";'),
    ok("state/customModels.ts", 'import { readStoredJson } from "../platform/stored-json";'),
    ok("snip/copyLoop.ts", 'import { errorText } from "../platform/ipc";'),
    ok("shell/root/AppProvider.tsx", 'import { AppShell } from "../chrome/AppShell";'),
    ok("boot/early-frame.ts", 'import { applyTheme } from "../ui/apply-theme";'),
  ],
  invalid: [
    bad("platform/ipc.ts", 'import { x } from "../state";'),
    bad("terminals/model/layout.ts", 'import "../TerminalGrid";'),
    bad("state/board.ts", 'import { killTerminal } from "../terminals/commands";'),
    bad("state/ids.ts", 'import { useState } from "react";'),
    bad("workflows/model/machines.ts", 'import { Terminal } from "@xterm/xterm";'),
    bad("ui/slots.tsx", 'export { AppShell } from "../shell/chrome/AppShell";'),
    bad("workflows/LocalAgentPane.tsx", 'import "../terminals/GridCell";'),
    bad("shell/projects/ProjectsSidebar.tsx", 'import { NewTerminalMenu } from "../../terminals/NewTerminalMenu";'),
    bad("terminals/TerminalGrid.tsx", 'const m = import("../shell/chrome/AppShell");'),
    bad("services/lanes.ts", 'import { Button } from "../ui/Button";'),
    bad("workflows/engine/store.ts", 'import { useState } from "react";'),
    bad("workflows/engine/orchestrator.ts", 'import { ThreadView } from "../views/ThreadView";'),
    bad("workflows/engine/orchestrator.ts", 'import { Button } from "../../ui/Button";'),
    bad("shell/chrome/TitleBar.tsx", 'import { startRun } from "../../workflows/engine/threadsEngine";'),
    bad("terminals/model/catalog.ts", 'import { invoke } from "../../platform/ipc";'),
    bad("voice/model/hints.ts", 'import { readStoredJson } from "../../platform/stored-json";'),
    bad("shell/chrome/TitleBar.tsx", 'import { AppProvider } from "../root/AppProvider";'),
    bad("shell/projects/ProjectsSidebar.tsx", 'import { AppProviders } from "../App";'),
    bad("boot/early-frame.ts", 'import { createRoot } from "react-dom/client";'),
    bad("boot/early-frame.ts", 'import { AppShell } from "../shell/chrome/AppShell";'),
  ],
});

tester.run("bridge-name", bridgeName, {
  valid: [ok("platform/ipc.ts", "const b = window.__HALVEX_IPC__;"), ok("platform/fake-bridge.ts", "window.__HALVEX_IPC__ = fake;")],
  invalid: [bad("terminals/commands.ts", "const b = window.__HALVEX_IPC__;"), bad("shell/App.tsx", 'const name = "__HALVEX_IPC__";')],
});
