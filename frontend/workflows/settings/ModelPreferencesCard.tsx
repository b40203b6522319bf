// The tuning of a machine's default model: the catalog's roster, the reasoning, output and
// temperature choices saved for that model on that machine, and a one-sentence test.
import { useState } from "react";
import { errorText } from "../../platform/ipc";
import { Button } from "../../ui/Button";
import { completeOnce, type CatalogModel } from "../commands/models";
import type { AiMachine } from "../model/machines";
import { modelLabel, reasoningKind, sanitizeModelOptions, type ModelOptions } from "../model/modelOptions";

const STATUS_WORDS: Record<string, string> = {
  loaded: "Ready",
  unloaded: "Loads when selected",
  sleeping: "Sleeping",
  loading: "Loading…",
  failed: "Failed to load",
  available: "Available",
};

const OUTPUT_CHOICES = [1024, 2048, 4096, 8192, 16384];
const TEMPERATURES = Array.from({ length: 21 }, (_, i) => i / 10);

/** The fixed choices plus the current value when it is not among them, ascending. */
function withCurrent(choices: number[], current: number | undefined): number[] {
  return current === undefined || choices.includes(current) ? choices : [...choices, current].sort((a, b) => a - b);
}

type Choice = [text: string, value: unknown];
const DEFAULT: Choice = ["Model default", undefined];

/** The option controls a model has: label, key, current value and the choices. */
function controls(kind: ReturnType<typeof reasoningKind>, o: ModelOptions): [string, keyof ModelOptions, unknown, Choice[]][] {
  const out: [string, keyof ModelOptions, unknown, Choice[]][] = [];
  if (kind === "effort")
    out.push(["Reasoning effort", "reasoningEffort", o.reasoningEffort, [DEFAULT, ["Low", "low"], ["Medium", "medium"], ["High", "high"]]]);
  if (kind === "thinking") out.push(["Thinking", "thinking", o.thinking, [DEFAULT, ["On", true], ["Off", false]]]);
  out.push([
    "Maximum output",
    "maxTokens",
    o.maxTokens,
    [
      ["Default (8,192 for coding)", undefined],
      ...withCurrent(OUTPUT_CHOICES, o.maxTokens).map((n): Choice => [`${n.toLocaleString("en-US")} tokens`, n]),
    ],
  ]);
  out.push([
    "Temperature",
    "temperature",
    o.temperature,
    [DEFAULT, ...withCurrent(TEMPERATURES, o.temperature).map((t): Choice => [t.toFixed(1), t])],
  ]);
  return out;
}

export function ModelPreferencesCard({
  machine,
  roster,
  onOptions,
}: {
  machine: AiMachine;
  /** The last successful check's catalog entries; null when there is none. */
  roster: CatalogModel[] | null;
  onOptions(model: string, options: ModelOptions): void;
}) {
  const model = machine.model.trim();
  const label = modelLabel(model);
  const kind = reasoningKind(model);
  const options = sanitizeModelOptions(machine.modelOptions?.[model], model);
  const [testing, setTesting] = useState(false);
  const [testLine, setTestLine] = useState("");

  const change = (patch: Partial<Record<keyof ModelOptions, unknown>>) => {
    const next: Record<string, unknown> = { ...options, ...patch };
    for (const k of Object.keys(next)) if (next[k] === undefined) delete next[k];
    onOptions(model, sanitizeModelOptions(next, model));
  };

  const test = async () => {
    setTesting(true);
    setTestLine(`Testing ${label}. Loading may take a moment…`);
    try {
      const reply = await completeOnce({
        endpoint: machine.endpoint.trim(),
        token: machine.token,
        model,
        modelOptions: options,
        system: "Reply briefly.",
        prompt: "Reply with one short sentence confirming you are ready.",
        maxTokens: 2048,
      });
      setTestLine(`${label}: ${reply}`);
    } catch (e) {
      setTestLine(`${label}: ${errorText(e)}`);
    } finally {
      setTesting(false);
    }
  };

  return (
    <div className="mp">
      {roster && (
        <ul className="mr">
          {roster.map((m) => (
            <li key={m.id} className={m.id === model ? "mr-row is-default" : "mr-row"}>
              <span className="mr-name">{modelLabel(m.id)}</span>
              <span className="mr-context">
                {m.context ? `${Math.floor(m.context / 1024)}K runtime context` : "Context reported when loaded"}
              </span>
              <span className="mr-status">{m.status ? (STATUS_WORDS[m.status] ?? m.status) : ""}</span>
            </li>
          ))}
        </ul>
      )}
      {model && (
        <div className="mp-custom">
          <div className="mp-title">Customize {label}</div>
          <p className="mp-note">
            Saved for this model on this machine. Applies to new turns, including panes and agent roles that choose it.
          </p>
          {controls(kind, options).map(([label, key, current, choices]) => (
            <label key={key} className="mp-row">
              {label}
              <select
                className="text-input"
                value={choices.findIndex((c) => c[1] === current)}
                onChange={(e) => change({ [key]: choices[Number(e.target.value)][1] })}
              >
                {choices.map(([text], i) => (
                  <option key={text} value={i}>
                    {text}
                  </option>
                ))}
              </select>
            </label>
          ))}
          <div className="mp-actions">
            <Button size="sm" onClick={() => onOptions(model, {})}>
              Reset model settings
            </Button>
            <Button size="sm" disabled={testing || !machine.endpoint.trim()} onClick={() => void test()}>
              {testing ? "Testing…" : "Test model"}
            </Button>
          </div>
          {testLine && <p className="mp-test">{testLine}</p>}
        </div>
      )}
    </div>
  );
}
