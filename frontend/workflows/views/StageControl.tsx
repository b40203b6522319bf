// One stage's model in the workflow editor: provider, model (with a way to add a `claude` model
// name of one's own), and effort or thinking where the model takes them.
import { useState } from "react";
import { addCustomModel, parseModelInput } from "../../state/customModels";
import { Button } from "../../ui/Button";
import { reasoningKind } from "../model/modelOptions";
import { EFFORT_LABELS, isRunnableModel, PROVIDER_LABELS, providerModelChoices, type Effort, type Provider } from "../model/modelPickers";
import type { RoleModel } from "../model/turnRules";
import { ModelSelect } from "./RunOptions";

export interface StageControlProps {
  label: string;
  value: RoleModel | null;
  /** Plan and Review may follow a default; its label, else the stage must be set. */
  defaultLabel?: string;
  offerMachine: boolean;
  machineModel: string;
  served: readonly string[];
  onChange(value: RoleModel | null): void;
}

function AddModel({ onAdded }: { onAdded(id: string): void }) {
  const [open, setOpen] = useState(false);
  const [text, setText] = useState("");
  const [error, setError] = useState<string | null>(null);
  if (!open)
    return (
      <button type="button" className="link-btn stage-add-model" onClick={() => setOpen(true)}>
        {`+ Add ${PROVIDER_LABELS.claude} model…`}
      </button>
    );
  const add = () => {
    // A name the runner would refuse is neither saved nor offered.
    const parsed = parseModelInput(text);
    const id = parsed && isRunnableModel(parsed) ? addCustomModel("claude", parsed) : undefined;
    if (!id) {
      setError("That model name isn't valid.");
      return;
    }
    onAdded(id);
    setOpen(false);
    setText("");
    setError(null);
  };
  return (
    <div className="stage-add-model-form">
      <input
        autoFocus
        aria-label="Model id"
        placeholder="Model id"
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            add();
          } else if (e.key === "Escape") {
            e.preventDefault();
            e.stopPropagation();
            setOpen(false);
          }
        }}
      />
      <Button size="sm" onClick={add}>
        Add
      </Button>
      <Button size="sm" variant="ghost" onClick={() => setOpen(false)}>
        Cancel
      </Button>
      {error && <span className="stage-error">{error}</span>}
    </div>
  );
}

function Reasoning({ value, machineModel, onChange }: { value: RoleModel; machineModel: string; onChange(v: RoleModel): void }) {
  const kind = value.provider === "claude" ? "effort" : reasoningKind(value.model || machineModel);
  if (kind === "effort") {
    return (
      <select
        aria-label="Effort"
        value={value.effort ?? ""}
        onChange={(e) => {
          const next: RoleModel = { ...value };
          if (e.target.value) next.effort = e.target.value as Effort;
          else delete next.effort;
          onChange(next);
        }}
      >
        <option value="">Default effort</option>
        {(Object.keys(EFFORT_LABELS) as Effort[]).map((e) => (
          <option key={e} value={e}>
            {EFFORT_LABELS[e]}
          </option>
        ))}
      </select>
    );
  }
  if (kind === "thinking") {
    return (
      <select
        aria-label="Thinking"
        value={value.thinking === undefined ? "" : value.thinking ? "on" : "off"}
        onChange={(e) => {
          const next: RoleModel = { ...value };
          if (e.target.value) next.thinking = e.target.value === "on";
          else delete next.thinking;
          onChange(next);
        }}
      >
        <option value="">Default thinking</option>
        <option value="on">Thinking on</option>
        <option value="off">Thinking off</option>
      </select>
    );
  }
  return <span className="stage-reasoning-note">Reasoning set by model</span>;
}

export function StageControl({ label, value, defaultLabel, offerMachine, machineModel, served, onChange }: StageControlProps) {
  const provider = value?.provider ?? "";
  const providers: Provider[] = offerMachine || provider === "machine" ? ["claude", "machine"] : ["claude"];
  return (
    <div className="stage-control" role="group" aria-label={label}>
      <span className="stage-label">{label}</span>
      <select
        aria-label={`${label} provider`}
        value={provider}
        onChange={(e) => onChange(e.target.value ? { provider: e.target.value as Provider } : null)}
      >
        {defaultLabel && <option value="">{defaultLabel}</option>}
        {providers.map((p) => (
          <option key={p} value={p}>
            {PROVIDER_LABELS[p]}
          </option>
        ))}
      </select>
      {value && (
        <>
          <ModelSelect
            label={`${label} model`}
            value={value.model ?? ""}
            choices={providerModelChoices(value.provider, served, value.model)}
            onChange={(model) => {
              const next: RoleModel = { provider: value.provider };
              if (model) next.model = model;
              if (value.provider === "claude" && value.effort) next.effort = value.effort;
              onChange(next);
            }}
          />
          <Reasoning value={value} machineModel={machineModel} onChange={onChange} />
          {value.provider === "claude" && <AddModel onAdded={(model) => onChange({ ...value, model })} />}
        </>
      )}
    </div>
  );
}
