// Every field whose value may be changed on its way in (cut at a length, capped, rounded or
// refused) and every name cut in code: what the user typed, what the field shows once it is left,
// what is stored, and what the field says. A changed value is said at once (`atOnce`: before the
// field is left), or when it is applied; never found later.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { emptyMcpForm } from "../projects/model/mcpConfig";
import { McpServerEditor } from "../projects/settings/McpServerEditor";
import { renderSettings, type SettingsHarness } from "../projects/settings/test/harness";
import { FavoriteCard } from "../terminals/setup/FavoritesList";
import { fieldsOfDraft } from "../workflows/factory/FactoryBoard";
import { GoalEditor } from "../workflows/factory/GoalEditor";
import type { GoalDraft } from "../workflows/factory/goalDrafts";
import { applyLoopFields, newLoop } from "../workflows/model/loops";
import type { Thread } from "../workflows/model/thread";
import { useThreads, type ThreadsApi } from "../workflows/threads";
import { RoutineEditor } from "../workflows/views/RoutineEditor";
import { ThreadHeader } from "../workflows/views/ThreadHeader";
import { WorkflowEditor } from "../workflows/views/WorkflowEditor";
import { renderApp, settle, type AppHarness } from "./render-app";
import type { Project } from "../state/types";

interface Outcome {
  atOnce: string | null;
  shows: string;
  applied: unknown;
  note: string | null;
}

const project = { id: "ws_1", name: "demo", path: "/home/u/demo", type: "terminal", compute: "local" } as unknown as Project;
const agent = {
  id: "ag_1",
  projectId: "ws_1",
  name: "Fixer",
  brief: "",
  permission: "acceptEdits" as const,
  orchestration: "auto",
  hue: 1,
};
const full = (max: number) => `${max.toLocaleString()} characters at most; the rest is left out`;
const words = (n: number) => "word ".repeat(n).trim();

let app: AppHarness | SettingsHarness | null = null;
let threads: ThreadsApi | null = null;
function ThreadsProbe() {
  threads = useThreads();
  return null;
}
afterEach(() => {
  app?.unmount();
  app = null;
  threads = null;
  cleanup();
  localStorage.clear();
});

/** The status or alert the field's own box shows, if any. */
const noteIn = (box: Element | null) => box?.querySelector('[role="status"], [role="alert"]')?.textContent ?? null;

/** Types `text` over the field's value (as a paste, so a field's length limit applies as it does to a user). */
async function typeOver(field: HTMLElement, text: string) {
  const user = userEvent.setup();
  await user.clear(field);
  if (text) await user.paste(text);
  return user;
}

async function leave(field: HTMLElement) {
  await act(async () => field.blur());
  await settle();
}

type Driver = (typed: string) => Promise<Outcome>;

const workflowName: Driver = async (typed) => {
  app = await renderApp(
    {},
    <>
      <WorkflowEditor project={project} agent={null} onClose={() => {}} />
      <ThreadsProbe />
    </>,
  );
  const field = screen.getByPlaceholderText("demo workflow");
  await typeOver(field, typed);
  const atOnce = noteIn(field.parentElement);
  fireEvent.click(screen.getByRole("button", { name: "Create workflow" }));
  await settle();
  return { atOnce, shows: (field as HTMLInputElement).value, applied: threads!.state.agents[0]?.name, note: atOnce };
};

const threadTitle: Driver = async (typed) => {
  let applied: string | null = null;
  const thread = {
    id: "t1",
    projectId: "ws_1",
    title: "Old",
    permission: "acceptEdits",
    status: "idle",
    items: [],
    unread: false,
    usage: {},
    createdAt: "",
    updatedAt: "",
  } as unknown as Thread;
  render(<ThreadHeader thread={thread} onRename={(t) => (applied = t)} onDelete={() => {}} />);
  fireEvent.click(screen.getByRole("button", { name: "Rename thread" }));
  const field = screen.getByRole("textbox", { name: "Thread title" }) as HTMLInputElement;
  await typeOver(field, typed);
  const atOnce = noteIn(field.parentElement);
  const shows = field.value;
  fireEvent.keyDown(field, { key: "Enter" });
  return { atOnce, shows, applied, note: atOnce };
};

const favouriteName: Driver = async (typed) => {
  let applied: string | null = null;
  const template = {
    id: "f1",
    name: "Crew",
    layout: { kind: "leaf" },
    agent: { agentId: "claude", mode: "all" },
    folderPath: "",
    folderName: "alpha",
    createdAt: "",
  };
  const noop = () => {};
  render(
    <FavoriteCard
      template={template as never}
      dropTarget={false}
      onPick={noop}
      onRemove={noop}
      onRename={(name) => (applied = name)}
      onDragStart={noop}
      onDragOver={noop}
      onDragEnd={noop}
      onDrop={noop}
    />,
  );
  fireEvent.click(screen.getByRole("button", { name: "Rename" }));
  const field = screen.getByRole("textbox", { name: "Favorite name" }) as HTMLTextAreaElement;
  await typeOver(field, typed);
  const atOnce = noteIn(field.parentElement);
  const shows = field.value;
  fireEvent.keyDown(field, { key: "Enter" });
  return { atOnce, shows, applied, note: atOnce };
};

const mcpName: Driver = async (typed) => {
  let applied: string | null = null;
  function Form() {
    const [name, setName] = useState("");
    return (
      <McpServerEditor
        oldName={null}
        name={name}
        form={emptyMcpForm()}
        problems={[]}
        saving={false}
        onChange={setName}
        onSubmit={() => (applied = name)}
        onCancel={() => {}}
      />
    );
  }
  render(<Form />);
  const field = screen.getByPlaceholderText("my-server") as HTMLInputElement;
  await typeOver(field, typed);
  const atOnce = noteIn(field.parentElement);
  fireEvent.click(screen.getByRole("button", { name: "Add server" }));
  return { atOnce, shows: field.value, applied, note: noteIn(field.parentElement) };
};

/** A goal form field: `pick` finds it, `read` takes the stored value from the goal. */
function goalField(pick: () => HTMLElement, read: (goal: ReturnType<typeof newLoop>) => unknown): Driver {
  return async (typed) => {
    let draft: GoalDraft | null = null;
    const loop = { ...newLoop(`lp_${Math.random()}`, "ws_1", ""), goal: "Ship it" };
    app = await renderApp(
      {},
      <GoalEditor project={project} loop={loop} onSave={(_id, d) => (draft = d)} onSaveAndRun={() => {}} onCancel={() => {}} />,
    );
    const field = pick() as HTMLInputElement;
    await typeOver(field, typed);
    const atOnce = noteIn(field.parentElement);
    await leave(field);
    const note = noteIn(field.parentElement);
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    return { atOnce, shows: field.value, applied: read(applyLoopFields(loop, fieldsOfDraft(draft!), "")), note };
  };
}
const goalName = goalField(
  () => screen.getByPlaceholderText("From the goal"),
  (g) => g.name,
);
const goalCheck = goalField(
  () => screen.getByPlaceholderText("npm test"),
  (g) => g.check,
);
const goalPasses = goalField(
  () => screen.getByRole("spinbutton"),
  (g) => g.maxPasses,
);

/** A field of the project settings' General page, found by its label; `enter` presses Enter before leaving it. */
function settingsField(label: string, read: (h: SettingsHarness) => unknown, enter = false): Driver {
  return async (typed) => {
    const h = await renderSettings("general", {}, { threadsDoc: { prefs: { ws_1: { dailyBudgetUsd: 5 } } } });
    app = h;
    const field = screen.getByLabelText(label) as HTMLInputElement;
    const user = await typeOver(field, typed);
    const atOnce = noteIn(field.parentElement);
    if (enter) await user.keyboard("{Enter}");
    await leave(field);
    return { atOnce, shows: field.value, applied: read(h), note: noteIn(field.parentElement) };
  };
}
const dailyCap = settingsField("Daily cap (USD)", (h) => h.threads().prefsFor("ws_1").dailyBudgetUsd);
const dailyCapEntered = settingsField("Daily cap (USD)", (h) => h.threads().prefsFor("ws_1").dailyBudgetUsd, true);
const projectName = settingsField("Name", (h) => h.app().state.projects[0]?.name);

const routineName: Driver = async (typed) => {
  app = await renderApp(
    {},
    <>
      <RoutineEditor agent={agent} routine={null} onClose={() => {}} />
      <ThreadsProbe />
    </>,
  );
  const field = screen.getAllByRole("textbox")[0] as HTMLInputElement;
  await typeOver(field, typed);
  const atOnce = noteIn(field.parentElement);
  fireEvent.change(screen.getAllByRole("textbox")[1], { target: { value: "Tidy up" } });
  fireEvent.click(screen.getByRole("button", { name: "Create routine" }));
  await settle();
  return { atOnce, shows: field.value, applied: threads!.state.routines[0]?.name, note: atOnce };
};

/** A name stored from code, with no field in between (a routine or workflow saved by other views). */
function savedInCode(save: (t: ThreadsApi, name: string) => { name: string }): Driver {
  return async (typed) => {
    app = await renderApp({}, <ThreadsProbe />);
    let name = "";
    act(() => {
      name = save(threads!, typed).name;
    });
    return { atOnce: null, shows: name, applied: name, note: null };
  };
}
const routineSavedInCode = savedInCode((t, name) =>
  t.actions.saveRoutine({ agentId: "ag_1", name, prompt: "Tidy", schedule: { kind: "interval", everyMinutes: 60 } }),
);
const workflowSavedInCode = savedInCode((t, name) => t.actions.saveAgent({ projectId: "ws_1", name }));

const PASSES_CAPPED = "At most 50 passes — 50 are used.";
const CAP_CAPPED = "The cap is at most $10000.00 — $10000.00 is set.";
const CAP_REFUSED = "Enter a positive dollar amount, or leave it blank for no cap.";

// prettier-ignore
const rows: { field: string; drive: Driver; typed: string; atOnce: string | null; shows: string | number; applied: unknown; note: string | null }[] = [
  { field: "workflow name", drive: workflowName, typed: "Fixer", atOnce: null, shows: "Fixer", applied: "Fixer", note: null },
  { field: "workflow name", drive: workflowName, typed: "w".repeat(75), atOnce: full(60), shows: "w".repeat(60), applied: "w".repeat(60), note: full(60) },
  { field: "thread title", drive: threadTitle, typed: "t".repeat(130), atOnce: full(120), shows: "t".repeat(120), applied: "t".repeat(120), note: full(120) },
  { field: "thread title", drive: threadTitle, typed: "Fix the login", atOnce: null, shows: "Fix the login", applied: "Fix the login", note: null },
  { field: "favourite name", drive: favouriteName, typed: "f".repeat(60), atOnce: full(48), shows: "f".repeat(48), applied: "f".repeat(48), note: full(48) },
  { field: "MCP server name", drive: mcpName, typed: "m".repeat(70), atOnce: full(64), shows: "m".repeat(64), applied: "m".repeat(64), note: full(64) },
  { field: "goal name", drive: goalName, typed: "g".repeat(70), atOnce: full(60), shows: "g".repeat(60), applied: "g".repeat(60), note: full(60) },
  { field: "goal test command", drive: goalCheck, typed: "c".repeat(520), atOnce: full(500), shows: "c".repeat(500), applied: "c".repeat(500), note: full(500) },
  { field: "goal passes", drive: goalPasses, typed: "999", atOnce: PASSES_CAPPED, shows: "50", applied: 50, note: null },
  { field: "goal passes", drive: goalPasses, typed: "7", atOnce: null, shows: "7", applied: 7, note: null },
  { field: "goal passes", drive: goalPasses, typed: "-3", atOnce: "At least one pass — 1 is used.", shows: "1", applied: 1, note: null },
  { field: "daily cap", drive: dailyCap, typed: "-5", atOnce: null, shows: "-5", applied: 5, note: CAP_REFUSED },
  { field: "daily cap", drive: dailyCap, typed: "99999999", atOnce: null, shows: "10000", applied: 10000, note: CAP_CAPPED },
  { field: "daily cap, Enter then leaving it", drive: dailyCapEntered, typed: "99999999", atOnce: null, shows: "10000", applied: 10000, note: CAP_CAPPED },
  { field: "daily cap", drive: dailyCap, typed: "12.345", atOnce: null, shows: "12.35", applied: 12.35, note: "Rounded to the cent — $12.35 is set." },
  { field: "daily cap", drive: dailyCap, typed: "", atOnce: null, shows: "", applied: undefined, note: null },
  { field: "project name", drive: projectName, typed: "p".repeat(90), atOnce: full(80), shows: "p".repeat(80), applied: "p".repeat(80), note: full(80) },
  { field: "routine name", drive: routineName, typed: "r".repeat(90), atOnce: full(80), shows: "r".repeat(80), applied: "r".repeat(80), note: full(80) },
  { field: "routine name saved in code", drive: routineSavedInCode, typed: words(20), atOnce: null, shows: `${words(16)}…`, applied: `${words(16)}…`, note: null },
  { field: "workflow name saved in code", drive: workflowSavedInCode, typed: words(15), atOnce: null, shows: `${words(12)}…`, applied: `${words(12)}…`, note: null },
];

describe("values changed on their way in are said at once", () => {
  it.each(rows)("$field: $typed.length characters typed", async ({ drive, typed, atOnce, shows, applied, note }) => {
    expect(await drive(typed)).toEqual({ atOnce, shows, applied, note });
  });
});
