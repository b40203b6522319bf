import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { installFakeBridge, type FakeBridge } from "../platform/fake-bridge";
import { ToastProvider } from "../ui/toasts";
import { STATE_KEY } from "../state";
import { AppProvider } from "../shell/root/AppProvider";
import { useApp, type AppContextValue } from "../ui/app-store";
import { CLI_AVAILABILITY_KEY, resetCliAvailabilityForTests } from "./cliAvailability";
import { CliPicker } from "./CliPicker";
import { customModelsStore, resetCustomModelsForTests } from "../state/customModels";
import { NewTerminalMenu, menuPosition } from "./NewTerminalMenu";

let bridge: FakeBridge;
let app: AppContextValue;

function Probe() {
  app = useApp();
  return null;
}

beforeEach(() => {
  localStorage.clear();
  resetCliAvailabilityForTests();
  resetCustomModelsForTests();
  bridge = installFakeBridge({
    cli_probe: () => [],
    terminal_kill: () => null,
    halvexos_url: () => "http://127.0.0.1:5280",
    halvexos_token: () => "",
    "plugin:http|fetch": () => ({ status: 204 }),
  });
});
afterEach(() => bridge.uninstall());

describe("CliPicker", () => {
  function open(currentCommand: string) {
    const onPick = vi.fn();
    const onClose = vi.fn();
    const view = render(<CliPicker open currentCommand={currentCommand} onPick={onPick} onClose={onClose} />);
    return { onPick, onClose, dialog: screen.getByRole("dialog"), view };
  }

  it("marks the current CLI and model and picks rows and models", () => {
    const { onPick, onClose, dialog } = open("claude --model opus");
    expect(screen.getByText("Switch terminal CLI")).toBeTruthy();
    const claudeRow = within(dialog).getByText("Claude Code").closest("button")!;
    expect(claudeRow.className).toContain("is-current");
    expect(claudeRow.textContent).toContain("current");
    expect(within(dialog).getByText("Opus").className).toContain("is-current");
    fireEvent.click(within(claudeRow.parentElement!).getByText("Default"));
    expect(onPick).toHaveBeenLastCalledWith("claude", "CLAUDE");
    expect(onClose).toHaveBeenCalled();
    fireEvent.click(within(dialog).getByText("Grok 4"));
    expect(onPick).toHaveBeenLastCalledWith("grok --model grok-4", "GROK");
    fireEvent.click(within(dialog).getByText("Plain shell"));
    expect(onPick).toHaveBeenLastCalledWith("", "");
  });

  it("makes the plain shell current for an empty command", () => {
    const { dialog } = open("");
    expect(within(dialog).getByText("Plain shell").closest("button")!.className).toContain("is-current");
  });

  it("runs a custom command with the CMD tag, remembering a catalogue model", () => {
    const { onPick, dialog } = open("");
    fireEvent.click(within(dialog).getByText("Custom…"));
    const input = screen.getByPlaceholderText("e.g. claude --model opus");
    const run = within(dialog).getByText("Run").closest("button")!;
    expect(run.disabled).toBe(true);
    fireEvent.change(input, { target: { value: "   " } });
    expect(run.disabled).toBe(true);
    fireEvent.change(input, { target: { value: " my-agent --model foo.1 " } });
    expect(run.disabled).toBe(false);
    fireEvent.keyDown(input, { key: "Enter" });
    expect(onPick).toHaveBeenLastCalledWith("my-agent --model foo.1", "CMD");
    expect(customModelsStore.snapshot()).toEqual({});
    fireEvent.change(screen.getByPlaceholderText("e.g. claude --model opus"), { target: { value: "codex --model gpt-5.2" } });
    fireEvent.click(within(dialog).getByText("Run"));
    expect(onPick).toHaveBeenLastCalledWith("codex --model gpt-5.2", "CMD");
    expect(customModelsStore.get("codex")).toEqual(["gpt-5.2"]);
  });

  it("lists a missing CLI with its install hint", () => {
    localStorage.setItem(CLI_AVAILABILITY_KEY, '{"codex":false,"grok":false}');
    const { dialog } = open("");
    const codex = within(dialog).getByText("Codex").closest("button")!;
    expect(codex.textContent).toContain("Not installed");
    expect(codex.title).toBe("Not found on this machine — install: npm install -g @openai/codex");
    expect(within(dialog).getByText("Grok Build").closest("button")!.title).toBe("Not found on this machine");
  });

  it("clears the custom field when opened again", () => {
    const { dialog, view, onPick } = open("");
    fireEvent.click(within(dialog).getByText("Custom…"));
    fireEvent.change(screen.getByPlaceholderText("e.g. claude --model opus"), { target: { value: "typed" } });
    view.rerender(<CliPicker open={false} onPick={onPick} onClose={() => {}} />);
    view.rerender(<CliPicker open onPick={onPick} onClose={() => {}} />);
    expect(screen.queryByPlaceholderText("e.g. claude --model opus")).toBeNull();
  });
});

describe("NewTerminalMenu", () => {
  function mount(withProject: boolean) {
    if (withProject) {
      localStorage.setItem(
        STATE_KEY,
        JSON.stringify({
          workspaces: [{ id: "ws_1", name: "p", path: "/p" }],
          activeWorkspaceId: "ws_1",
          settings: { reopenLastWorkspace: false },
        }),
      );
    }
    return render(
      <AppProvider>
        <ToastProvider>
          <Probe />
          <NewTerminalMenu />
        </ToastProvider>
      </AppProvider>,
    );
  }

  it("asks for a project first", () => {
    mount(false);
    fireEvent.click(screen.getByLabelText("New terminal profile"));
    fireEvent.click(screen.getByText("bash"));
    expect(app.state.terminals).toEqual([]);
    expect(screen.getByText("Add or select a workspace first.")).toBeTruthy();
  });

  it("opens a shell profile as a pane of the active project and shows the board", () => {
    mount(true);
    expect(app.state.view).toBe("dashboard");
    fireEvent.click(screen.getByLabelText("New terminal profile"));
    expect(screen.getAllByRole("menuitem").map((b) => b.textContent)).toEqual(["zshZSH", "bashBash", "fishFish", "SSH Connection"]);
    fireEvent.click(screen.getByText("bash"));
    expect(screen.queryByRole("menu")).toBeNull();
    expect(app.state.terminals[0]).toMatchObject({
      name: "bash",
      shell: "/bin/bash",
      shellArgs: [],
      profileTag: "Bash",
      projectId: "ws_1",
    });
    expect(app.state.view).toBe("workspace");
  });

  it("opens an SSH connection, and refuses a blank target or one that reads as an option", () => {
    mount(true);
    const ssh = (value: string) => {
      fireEvent.click(screen.getByLabelText("New terminal profile"));
      fireEvent.click(screen.getByText("SSH Connection"));
      const input = screen.getByPlaceholderText("user@host");
      fireEvent.change(input, { target: { value } });
      fireEvent.click(screen.getByText("Connect"));
    };
    ssh("   ");
    expect(app.state.terminals).toEqual([]);
    ssh("-oProxyCommand=touch /tmp/x");
    expect(app.state.terminals).toEqual([]);
    ssh("  user@host  ");
    expect(app.state.terminals[0]).toMatchObject({ name: "user@host", shell: "ssh", shellArgs: ["user@host"], profileTag: "SSH" });
  });

  it("closes on Escape and on a press outside", () => {
    mount(true);
    fireEvent.click(screen.getByLabelText("New terminal profile"));
    act(() => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    });
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.click(screen.getByLabelText("New terminal profile"));
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it.each([
    [
      { left: 100, top: 40, right: 130, bottom: 60 },
      { width: 200, height: 150 },
      { left: 8, top: 66 },
    ],
    [
      { left: 900, top: 40, right: 990, bottom: 60 },
      { width: 200, height: 150 },
      { left: 790, top: 66 },
    ],
    [
      { left: 1000, top: 40, right: 1100, bottom: 60 },
      { width: 200, height: 150 },
      { left: 792, top: 66 },
    ],
    [
      { left: 400, top: 700, right: 430, bottom: 720 },
      { width: 200, height: 150 },
      { left: 230, top: 544 },
    ],
    [
      { left: 400, top: 20, right: 430, bottom: 40 },
      { width: 200, height: 790 },
      { left: 230, top: 8 },
    ],
  ])("places the menu for a button at %j", (button, menu, pos) => {
    expect(menuPosition(button, menu, { width: 1000, height: 800 })).toEqual(pos);
  });
});
