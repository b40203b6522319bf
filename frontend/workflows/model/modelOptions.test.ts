import { describe, expect, it } from "vitest";
import { newMachine } from "./machines";
import { machineModelOptions, reasoningKind, sanitizeModelOptions } from "./modelOptions";

describe("model options", () => {
  it("knows the reasoning control of the three known models, by exact id", () => {
    expect([reasoningKind("gpt-oss-20b"), reasoningKind("GPT-OSS-20B"), reasoningKind("glm-4.7-flash"), reasoningKind("toString")]).toEqual(
      ["effort", null, "thinking", null],
    );
  });

  it.each([
    ["keeps only what the model takes", { temperature: 0.7, maxTokens: 100, thinking: true }, "gpt-oss-20b", { temperature: 0.7 }],
    ["keeps the limits' ends", { temperature: 2, maxTokens: 16_384 }, "m", { temperature: 2, maxTokens: 16_384 }],
    ["drops out-of-range and mistyped values", { temperature: 2.01, maxTokens: 2048.5, reasoningEffort: "minimal" }, "gpt-oss-20b", {}],
    ["keeps thinking for a thinking model", { thinking: false, reasoningEffort: "low" }, "qwen3.8-27b", { thinking: false }],
    ["reads anything but an object as empty", [1, 2], "m", {}],
  ])("%s", (_why, stored, model, expected) => {
    expect(sanitizeModelOptions(stored, model)).toEqual(expected);
  });

  it("uses the machine's default model and applies an effort the model takes", () => {
    const machine = newMachine({ id: "m", model: "gpt-oss-20b", modelOptions: { "gpt-oss-20b": { temperature: 0.5 } } });
    expect(machineModelOptions(machine, "", "high")).toEqual({ temperature: 0.5, reasoningEffort: "high" });
    expect(machineModelOptions(machine, "other", "high", true)).toEqual({});
    expect(machineModelOptions(null)).toEqual({});
  });
});
