import { describe, expect, it } from "vitest";
import {
  machineModelOptions,
  machineOptionsWithReasoning,
  modelLabel,
  reasoningKind,
  reasoningLevelFor,
  sanitizeModelOptions,
} from "./modelOptions";

describe("model kinds and labels", () => {
  it.each([
    ["gpt-oss-20b", "effort", "GPT-OSS-20B"],
    ["qwen3.8-27b", "thinking", "Qwen3.8-27B"],
    ["glm-4.7-flash", "thinking", "GLM-4.7-Flash"],
    ["GPT-OSS-20B", null, "GPT-OSS-20B"],
    ["llama-3", null, "llama-3"],
    ["constructor", null, "constructor"],
  ])("%s", (id, kind, label) => {
    expect(reasoningKind(id)).toBe(kind);
    expect(modelLabel(id)).toBe(label);
  });
});

describe("sanitizeModelOptions", () => {
  it.each([
    [{ temperature: 0.7, maxTokens: 100, thinking: true }, "gpt-oss-20b", { temperature: 0.7 }],
    [
      { temperature: 2, maxTokens: 128, reasoningEffort: "high" },
      "gpt-oss-20b",
      { temperature: 2, maxTokens: 128, reasoningEffort: "high" },
    ],
    [{ temperature: 2.01, maxTokens: 16385, reasoningEffort: "minimal" }, "gpt-oss-20b", {}],
    [{ temperature: -0.1, maxTokens: 2048.5, thinking: "yes" }, "qwen3.8-27b", {}],
    [{ thinking: false, maxTokens: 16384, extra: 1 }, "glm-4.7-flash", { thinking: false, maxTokens: 16384 }],
    [{ temperature: Number.NaN }, "m", {}],
    [[0.5], "m", {}],
    [null, "m", {}],
    ["x", "m", {}],
  ])("%j for %s", (stored, model, expected) => {
    expect(sanitizeModelOptions(stored, model)).toEqual(expected);
  });
});

describe("machine options", () => {
  const machine = {
    model: "gpt-oss-20b",
    modelOptions: { "gpt-oss-20b": { temperature: 0.3, reasoningEffort: "low" }, "qwen3.8-27b": { thinking: true, maxTokens: 4096 } },
  };

  it("reads the stored options of the named model, else of the default model", () => {
    expect(machineModelOptions(machine, "", "high")).toEqual({ temperature: 0.3, reasoningEffort: "high" });
    expect(machineModelOptions(machine, " qwen3.8-27b ", "high", false)).toEqual({ thinking: false, maxTokens: 4096 });
    expect(machineModelOptions(machine, "other")).toEqual({});
    expect(machineModelOptions(null, "gpt-oss-20b", "high")).toEqual({});
  });

  it("applies a pane's reasoning choice only when it fits the model named", () => {
    expect(machineOptionsWithReasoning(machine, "qwen3.8-27b", "off")).toEqual({ thinking: false, maxTokens: 4096 });
    expect(machineOptionsWithReasoning(machine, "gpt-oss-20b", "medium")).toEqual({ temperature: 0.3, reasoningEffort: "medium" });
    expect(machineOptionsWithReasoning(machine, "gpt-oss-20b", "on")).toEqual({ temperature: 0.3, reasoningEffort: "low" });
    const qwenDefault = { model: "qwen3.8-27b", modelOptions: {} };
    expect(machineOptionsWithReasoning(qwenDefault, "", "on")).toEqual({});
  });

  it.each([
    ["gpt-oss-20b", "high", "high"],
    ["gpt-oss-20b", "on", undefined],
    ["qwen3.8-27b", "off", "off"],
    ["qwen3.8-27b", "low", undefined],
    ["llama", "on", undefined],
    ["gpt-oss-20b", "max", undefined],
  ])("reasoningLevelFor(%s, %s)", (model, level, fit) => {
    expect(reasoningLevelFor(model, level)).toBe(fit);
  });
});
