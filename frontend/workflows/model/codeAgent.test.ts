import { LEGACY_LOCAL_MODEL_KEY, codeAgentCommand, fillModelPlaceholders, parseCodeAgentCommand, resolveAgentCommand } from "./codeAgent";
import { defaultMachine, endpointHost, machineBaseUrl, newMachine } from "./machines";

const machine = { endpoint: "http://10.0.0.5:1234/v1/  ", model: "qwen3" };
const none = { endpoint: "", model: "" };

describe("code-agent command", () => {
  it.each([
    [[undefined, false, undefined], "halvex://code-agent"],
    [["  qwen3 ", true, "high"], "halvex://code-agent --model qwen3 --full --reasoning high"],
    [["", false, "off"], "halvex://code-agent --reasoning off"],
    [["m", false, "extreme"], "halvex://code-agent --model m"],
  ] as const)("codeAgentCommand%j = %s", (args, out) => {
    expect(codeAgentCommand(...(args as [string | undefined, boolean, string | undefined]))).toBe(out);
  });

  it.each([
    ["halvex://code-agent --model qwen3 --full --reasoning high", { model: "qwen3", fullAccess: true, reasoning: "high" }],
    ["halvex://code-agent", { fullAccess: false }],
    ["halvex://code-agent --fullest --reasoning max", { fullAccess: false }],
    ["halvex://code-agent x--model y --full", { fullAccess: true }],
  ])("parseCodeAgentCommand(%j)", (line, out) => {
    expect(parseCodeAgentCommand(line)).toEqual(out);
  });
});

describe("resolveAgentCommand", () => {
  const legacy = `aider --openai-api-base {BASE}/v1 --openai-api-key ${LEGACY_LOCAL_MODEL_KEY} --model openai/qwen3.8-27b --yes-always`;
  it.each([
    ["", machine, ""],
    ["halvex://code-agent --model q", machine, "halvex://code-agent --model q"],
    ["halvex://code-agent --model q", none, undefined],
    [legacy, machine, "halvex://code-agent --model qwen3.8-27b --full"],
    [legacy, none, undefined],
    [`aider --openai-api-key ${LEGACY_LOCAL_MODEL_KEY} --model openai/{MODEL}`, machine, "halvex://code-agent --model qwen3"],
    ["aider --openai-api-key sk-real-key --model gpt-4", machine, "aider --openai-api-key sk-real-key --model gpt-4"],
    ["tool --base {BASE}/v1 --model {MODEL}", machine, "tool --base http://10.0.0.5:1234/v1 --model qwen3"],
    ["tool --base {BASE}", none, undefined],
    ["claude --model opus", none, "claude --model opus"],
  ])("%j", (cmd, m, out) => {
    expect(resolveAgentCommand(cmd, m)).toBe(out);
  });

  it("fills placeholders once and refuses leftovers", () => {
    expect(fillModelPlaceholders("{BASE}/v1 {MODEL}", { endpoint: "http://h:1234/v1/  ", model: "" })).toBe("http://h:1234/v1 local-model");
    expect(fillModelPlaceholders("{BASE} {BASE}", machine)).toBeNull();
    expect(fillModelPlaceholders("x {MODEL}", none)).toBeNull();
    expect(fillModelPlaceholders("{MODEL}", { endpoint: "h", model: "$&" })).toBe("$&");
  });
});

describe("machines", () => {
  it.each([
    ["  http://h:8080/v1/ ", "http://h:8080"],
    ["http://h:8080///", "http://h:8080"],
    ["http://h/v1/v1", "http://h/v1"],
    ["   ", ""],
    [undefined, ""],
  ])("machineBaseUrl(%j) = %j", (e, out) => {
    expect(machineBaseUrl(e)).toBe(out);
  });

  it.each([
    ["10.0.0.5:8080", "10.0.0.5:8080"],
    ["https://box.local/v1", "box.local"],
    ["", ""],
    ["http://[bad", "http://[bad"],
  ])("endpointHost(%j) = %j", (e, out) => {
    expect(endpointHost(e)).toBe(out);
  });

  it("picks the default among machines with an address", () => {
    const a = newMachine({ id: "machine_a", endpoint: " " });
    const b = newMachine({ id: "machine_b", endpoint: "http://b" });
    const c = newMachine({ id: "machine_c", endpoint: "http://c" });
    expect(defaultMachine({ machines: [a, b, c], defaultMachineId: "machine_c" })?.id).toBe("machine_c");
    expect(defaultMachine({ machines: [a, b, c], defaultMachineId: "machine_a" })?.id).toBe("machine_b");
    expect(defaultMachine({ machines: [a], defaultMachineId: "machine_a" })).toBeNull();
    expect(defaultMachine({})).toBeNull();
  });
});
