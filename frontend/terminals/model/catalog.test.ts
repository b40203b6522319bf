import {
  accessLevelName,
  buildAgentCommand,
  cliById,
  cliForCommand,
  cliModels,
  cliSupportsAccess,
  commandModel,
  describeSlot,
  isCatalogueCli,
  isSafeSshTarget,
  paneSpecForSlot,
  prettyModelName,
  rememberCommandModel,
  setupChoices,
  sshProfile,
} from "./catalog";
import {
  CUSTOM_MODELS_KEY,
  addCustomModel,
  customModelsStore,
  parseModelInput,
  removeCustomModel,
  resetCustomModelsForTests,
} from "../../state/customModels";

const machine = { endpoint: "http://10.0.0.5:8080/v1/", model: "qwen" };
const noMachine = { endpoint: "  ", model: "" };

beforeEach(() => {
  localStorage.clear();
  resetCustomModelsForTests();
});

describe("buildAgentCommand", () => {
  it.each([
    ["claude", "", "sonnet", "edits", machine, { command: "claude --model sonnet --permission-mode acceptEdits", tag: "CLAUDE" }],
    ["claude", "", "not-a-model", "full", machine, { command: "claude --dangerously-skip-permissions", tag: "CLAUDE" }],
    ["claude", "", undefined, "ask", machine, { command: "claude", tag: "CLAUDE" }],
    ["grok", "", "grok-4", "full", machine, { command: "grok --model grok-4 --permission-mode bypassPermissions", tag: "GROK" }],
    ["opencode", "", undefined, "full", machine, { command: "opencode", tag: "OPENCODE" }],
    ["codex", "", undefined, "edits", machine, { command: "codex --ask-for-approval on-failure --sandbox workspace-write", tag: "CODEX" }],
    ["gemini", "", undefined, "full", machine, { command: "gemini --yolo", tag: "GEMINI" }],
    ["localaider", "", "qwen3", "full", machine, { command: "halvex://code-agent --model qwen3 --full", tag: "LOCAL" }],
    ["localaider", "", "qwen3", "edits", machine, { command: "halvex://code-agent --model qwen3", tag: "LOCAL" }],
    ["localaider", "", "qwen3", "full", noMachine, {}],
    ["localaider", "", "", "full", { endpoint: "/v1/", model: "" }, {}],
    ["custom", "  my-agent --x  ", undefined, undefined, machine, { command: "my-agent --x", tag: "CMD" }],
    ["custom", "   ", undefined, undefined, machine, {}],
    ["none", "", undefined, undefined, machine, {}],
    ["nope", "", undefined, undefined, machine, {}],
  ])("%s %j %s %s", (id, custom, model, access, m, out) => {
    expect(buildAgentCommand(id, custom, model, access, m)).toEqual(out);
  });

  it("keeps a custom model the user added", () => {
    addCustomModel("codex", "gpt-5.1");
    expect(buildAgentCommand("codex", "", "gpt-5.1", undefined, machine).command).toBe("codex --model gpt-5.1");
  });
});

describe("catalogue lookups", () => {
  it.each([
    ["claude --model opus", "claude"],
    ["  CLAUDE  --resume x", "claude"],
    ["halvex://code-agent --model q", "localaider"],
    ["aider --yes-always", "aider"],
    ["my-agent", undefined],
    ["", undefined],
    ["   ", undefined],
  ])("cliForCommand(%j) = %s", (line, id) => {
    expect(cliForCommand(line)?.id).toBe(id);
  });

  it.each([
    ["claude --model opus", "opus"],
    ["claude --model=opus --x", "opus"],
    ["claude  --model   sonnet", "sonnet"],
    ["claude x--model opus", undefined],
    ["claude", undefined],
  ])("commandModel(%j) = %s", (line, model) => {
    expect(commandModel(line)).toBe(model);
  });

  it("answers the none row for an unknown id", () => {
    expect(cliById("zzz").id).toBe("none");
  });

  it.each([
    ["claude", true],
    ["localaider", true],
    ["custom", false],
    ["none", false],
  ])("isCatalogueCli(%s) = %s", (id, ok) => {
    expect(isCatalogueCli(id)).toBe(ok);
  });

  it.each([
    ["claude", undefined, true],
    ["claude", "ask", true],
    ["opencode", "edits", false],
    ["localaider", "edits", false],
    ["localaider", "full", true],
    ["codex", "full", true],
  ])("cliSupportsAccess(%s, %s) = %s", (id, level, ok) => {
    expect(cliSupportsAccess(id, level)).toBe(ok);
  });

  it("names access levels except ask", () => {
    expect(accessLevelName("ask")).toBeUndefined();
    expect(accessLevelName(undefined)).toBeUndefined();
    expect(accessLevelName("edits")).toBe("Auto edits");
    expect(accessLevelName("full")).toBe("Full access");
  });

  it("lists a row's models then the user's models it does not list", () => {
    addCustomModel("claude", "opus");
    addCustomModel("claude", "claude-sonnet-4-5");
    const models = cliModels("claude");
    expect(models.map((m) => m.id)).toEqual(["fable", "opus", "sonnet", "haiku", "claude-opus-5", "claude-sonnet-4-5"]);
    expect(models[5]).toEqual({ id: "claude-sonnet-4-5", name: "Sonnet 4.5", hint: "claude-sonnet-4-5", custom: true });
  });
});

describe("model names", () => {
  it.each([
    ["claude-opus-4-5", "Opus 4.5"],
    ["anthropic_haiku_3_5", "Haiku 3.5"],
    ["claude", "Claude"],
    ["gpt-5.1-codex", "Gpt 5.1 Codex"],
    ["qwen3-coder-30b", "Qwen3 Coder 30b"],
    ["llama-3-1-70B", "Llama 3.1 70B"],
    ["v-1-2-3", "V 1.2.3"],
    ["---", "---"],
    ["x-123", "X 123"],
  ])("prettyModelName(%s) = %s", (id, name) => {
    expect(prettyModelName(id)).toBe(name);
  });

  it.each([
    ["--model=gpt-5", "gpt-5"],
    ["--MODEL  opus", "opus"],
    ["  sonnet  ", "sonnet"],
    ["--model bad id!", undefined],
    ["", undefined],
    ["--model", undefined],
    ["use org/model:tag@v1", "org/model:tag@v1"],
  ])("parseModelInput(%j) = %s", (text, id) => {
    expect(parseModelInput(text)).toBe(id);
  });
});

describe("custom models store", () => {
  it("keeps the newest 12 per CLI and writes the key", () => {
    for (let i = 1; i <= 13; i++) addCustomModel("codex", `m${i}`);
    expect(customModelsStore.get("codex")).toEqual(Array.from({ length: 12 }, (_, i) => `m${i + 2}`));
    expect(JSON.parse(localStorage.getItem(CUSTOM_MODELS_KEY)!).codex).toHaveLength(12);
  });

  it("returns the id also when it was listed, and does not notify then", () => {
    const fn = vi.fn();
    customModelsStore.subscribe(fn);
    expect(addCustomModel("codex", "--model x1")).toBe("x1");
    expect(addCustomModel("codex", "x1")).toBe("x1");
    expect(fn).toHaveBeenCalledTimes(1);
    expect(addCustomModel("codex", "bad id!")).toBeUndefined();
  });

  it("removes a listed model and notifies", () => {
    addCustomModel("codex", "x1");
    const fn = vi.fn();
    customModelsStore.subscribe(fn);
    removeCustomModel("codex", "nope");
    expect(fn).not.toHaveBeenCalled();
    removeCustomModel("codex", "x1");
    expect(customModelsStore.get("codex")).toEqual([]);
    expect(fn).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["{not json", {}],
    ['["a"]', {}],
    ['{"codex":"x","claude":["ok",3,"bad id","-x","z.1"]}', { claude: ["ok", "z.1"] }],
    [
      JSON.stringify({ codex: Array.from({ length: 13 }, (_, i) => `m${i + 1}`).concat(["bad id"]) }),
      { codex: Array.from({ length: 12 }, (_, i) => `m${i + 2}`) },
    ],
  ])("loads %s defensively", (raw, out) => {
    localStorage.setItem(CUSTOM_MODELS_KEY, raw);
    expect(customModelsStore.snapshot()).toEqual(out);
  });

  it("ignores a failing write but keeps the value in memory", () => {
    const spy = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    try {
      expect(addCustomModel("codex", "x1")).toBe("x1");
      expect(customModelsStore.get("codex")).toEqual(["x1"]);
    } finally {
      spy.mockRestore();
    }
  });

  it("remembers the model of a catalogue command line only", () => {
    rememberCommandModel("codex --model gpt-5-codex");
    rememberCommandModel("my-agent --model foo.1");
    rememberCommandModel("claude");
    expect(customModelsStore.snapshot()).toEqual({ codex: ["gpt-5-codex"] });
  });
});

describe("shell profiles and setup choices", () => {
  it("builds the SSH profile", () => {
    expect(sshProfile("user@host")).toEqual({
      id: "ssh-user@host",
      name: "user@host",
      tag: "SSH",
      icon: "monitor",
      shell: "ssh",
      args: ["user@host"],
    });
  });

  it.each([
    ["user@host", true],
    ["host", true],
    ["-oProxyCommand=touch x", false],
    ["-oProxyCommand=x", false],
    ["-l@host", false],
    ["user@-oX", false],
    ["user@", false],
    ["", false],
    ["a b", true],
  ])("isSafeSshTarget(%j) = %s", (t, ok) => {
    expect(isSafeSshTarget(t)).toBe(ok);
    expect(sshProfile(t) === null).toBe(!ok);
  });

  it("lists the agents, then the shells, then the plain shell", () => {
    expect(setupChoices.map((c) => `${c.group}:${c.id}`)).toEqual([
      "agent:claude",
      "agent:grok",
      "agent:opencode",
      "agent:codex",
      "agent:gemini",
      "agent:aider",
      "agent:localaider",
      "agent:custom",
      "shell:zsh",
      "shell:bash",
      "shell:fish",
      "shell:none",
    ]);
  });

  it.each([
    [{ id: "claude", model: "opus", permission: "full" }, "Claude Code · Opus · Full access"],
    [{ id: "claude", model: "nope" }, "Claude Code · Default"],
    [{ id: "codex", permission: "edits" }, "Codex · Auto edits"],
    [{ id: "codex", permission: "ask" }, "Codex"],
    [{ id: "bash" }, "bash"],
    [{ id: "zzz" }, "Plain shell"],
  ])("describeSlot(%j) = %s", (slot, text) => {
    expect(describeSlot(slot)).toBe(text);
  });

  it.each([
    [{ id: "claude", model: "opus" }, 0, { name: "Claude Code 1", command: "claude --model opus", profileTag: "CLAUDE" }],
    [{ id: "localaider" }, 1, { name: "AI machine 2" }],
    [{ id: "custom", customCommand: " " }, 2, { name: "Custom… 3" }],
    [{ id: "bash" }, 0, { name: "bash 1", shell: "/bin/bash", shellArgs: [], profileTag: "Bash" }],
    [{ id: "none" }, 3, { name: "Plain shell 4" }],
    [{ id: "zzz" }, 0, { name: "Plain shell 1" }],
  ])("paneSpecForSlot(%j, %i)", (slot, index, expected) => {
    expect(paneSpecForSlot(slot, index, noMachine)).toEqual(expected);
  });
});
