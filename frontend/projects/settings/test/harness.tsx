// Renders the project settings dialog inside the application's providers over a fake bridge whose
// project files live in memory, and exposes the stores the dialog writes to.
import { screen } from "@testing-library/react";
import type { FakeHandler } from "../../../platform/fake-bridge";
import { STATE_KEY } from "../../../state";
import { useApp } from "../../../ui/app-store";
import { renderApp, type AppHarness } from "../../../test/render-app";
import { THREADS_KEY, useThreads, type ThreadsApi } from "../../../workflows/threads";
import type { ProjectFileRead } from "../../commands";
import { ProjectSettings, type ProjectSettingsTab } from "../ProjectSettings";

export const ROOT = "/home/u/demo";

export interface FileEntry {
  text: string;
  binary?: boolean;
  lossy?: boolean;
  truncated?: boolean;
}

/** A project folder in memory: reads answer like the native command, writes replace the entry. */
export class MemoryFolder {
  files = new Map<string, FileEntry>();
  writes: { rel: string; contents: string }[] = [];
  constructor(files: Record<string, string | FileEntry> = {}) {
    for (const [rel, f] of Object.entries(files)) this.files.set(rel, typeof f === "string" ? { text: f } : f);
  }
  read(rel: string): ProjectFileRead {
    const f = this.files.get(rel);
    if (!f) return { text: "", size: 0, truncated: false, binary: false, lossy: false, exists: false };
    return {
      text: f.binary ? "" : f.text,
      size: f.text.length,
      truncated: !!f.truncated,
      binary: !!f.binary,
      lossy: !!f.lossy,
      exists: true,
    };
  }
  handlers(): Record<string, FakeHandler> {
    return {
      project_read_file: (a) => this.read(String(a.rel)),
      project_write_file: (a) => {
        this.writes.push({ rel: String(a.rel), contents: String(a.contents) });
        this.files.set(String(a.rel), { text: String(a.contents) });
        return null;
      },
      project_list_dir: () => ({
        entries: [...this.files.keys()].filter((r) => !r.includes("/")).map((name) => ({ name, rel: name, dir: false, size: 1 })),
        truncated: false,
      }),
      path_exists: () => true,
    };
  }
}

let threads: ThreadsApi | null = null;
function ThreadsProbe() {
  threads = useThreads();
  return null;
}

function Dialog({ tab, onClose }: { tab: ProjectSettingsTab; onClose(): void }) {
  const { state } = useApp();
  return <ProjectSettings open project={state.projects[0] ?? null} onClose={onClose} initialTab={tab} />;
}

export interface SettingsHarness extends AppHarness {
  threads(): ThreadsApi;
}

export async function renderSettings(
  tab: ProjectSettingsTab,
  answers: Record<string, FakeHandler>,
  options: { onClose?: () => void; project?: Record<string, unknown>; threadsDoc?: Record<string, unknown> } = {},
): Promise<SettingsHarness> {
  localStorage.clear();
  localStorage.setItem(
    STATE_KEY,
    JSON.stringify({
      workspaces: [{ id: "ws_1", name: "demo", path: ROOT, type: "terminal", compute: "local", ...options.project }],
      activeWorkspaceId: "ws_1",
      settings: { reopenLastWorkspace: true },
    }),
  );
  if (options.threadsDoc) localStorage.setItem(THREADS_KEY, JSON.stringify(options.threadsDoc));
  const h = await renderApp(
    answers,
    <>
      <Dialog tab={tab} onClose={options.onClose ?? (() => {})} />
      <ThreadsProbe />
    </>,
  );
  return {
    ...h,
    threads() {
      if (!threads) throw new Error("The threads probe has not rendered.");
      return threads;
    },
  };
}

export const dialog = () => screen.getAllByRole("dialog")[0];
