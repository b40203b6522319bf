import { describe, expect, it } from "vitest";
import { defaultMachine, hasAiMachine, machineLabel, modelChoices, newMachine } from "./machines";
import { fillModelPlaceholders } from "./codeAgent";

describe("AI machine helpers", () => {
  const a = newMachine({ id: "machine_a", endpoint: "  " });
  const b = newMachine({ id: "machine_b", endpoint: "http://b:1234" });

  it("never takes a machine without an address as the default", () => {
    expect(defaultMachine({ machines: [a, b], defaultMachineId: "machine_a" })?.id).toBe("machine_b");
    expect(hasAiMachine({ machines: [a], defaultMachineId: "machine_a" })).toBe(false);
    expect(hasAiMachine({ machines: [a, b] })).toBe(true);
  });

  it.each([
    [null, "AI machine"],
    [{ name: "  Studio ", endpoint: "http://x" }, "Studio"],
    [{ name: "  ", endpoint: "10.0.0.5:1234" }, "10.0.0.5:1234"],
    [{ name: "", endpoint: "http://h.local:8080/v1" }, "h.local:8080"],
    [{ name: "", endpoint: "" }, "AI machine"],
  ])("machineLabel(%j)", (machine, label) => {
    expect(machineLabel(machine)).toBe(label);
  });

  it("offers the machine default, then each known model and the current one once", () => {
    expect(modelChoices(["qwen3.8-27b", "", "m2", "m2"], "custom")).toEqual([
      { id: "", label: "Use machine default" },
      { id: "qwen3.8-27b", label: "Qwen3.8-27B" },
      { id: "m2", label: "m2" },
      { id: "custom", label: "custom" },
    ]);
    expect(modelChoices(undefined, "m2")).toEqual([
      { id: "", label: "Use machine default" },
      { id: "m2", label: "m2" },
    ]);
  });

  it("fills placeholders from the machine's base address and model", () => {
    const machine = { endpoint: " http://10.0.0.5:1234/v1/ ", model: "" };
    expect(fillModelPlaceholders("aider --openai-api-base {BASE}/v1 --model openai/{MODEL}", machine)).toBe(
      "aider --openai-api-base http://10.0.0.5:1234/v1 --model openai/local-model",
    );
    expect(fillModelPlaceholders("x {BASE} {BASE}", machine)).toBeNull();
    expect(fillModelPlaceholders("x {BASE}", { endpoint: " ", model: "m" })).toBeNull();
  });
});
