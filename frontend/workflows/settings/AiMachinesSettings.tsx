// The "AI Machines" settings page: where the user adds model servers, picks the default one, its
// default model and that model's options, and sees whether each machine answers.
import { useCallback, useEffect, useRef, useState } from "react";
import { onSecretStoreState, secretStoreState } from "../../platform/secrets";
import { useAppActions, useAppSelector } from "../../ui/app-store";
import { Button, classNames } from "../../ui/Button";
import { EmptyState } from "../../ui/EmptyState";
import { SettingRow, SettingsGroup, SettingsPage, SettingSwitch } from "../../ui/settings-blocks";
import { makeId } from "../../state/ids";
import { endpointHost, machineLabel, newMachine, type AiMachine } from "../model/machines";
import { modelLabel, type ModelOptions } from "../model/modelOptions";
import { useMachineChecks, type MachineCheck } from "./machineChecks";
import { ModelPreferencesCard } from "./ModelPreferencesCard";
import "./ai-machines.css";

const EXAMPLE_ADDRESS = "http://192.168.1.20:1234";

const STEPS = [
  ["Start a model server", "On the other computer, load a model and start its server."],
  ["Let it listen", "Bind it to the network rather than localhost, and allow the port through the firewall."],
  ["Paste the address", `${EXAMPLE_ADDRESS} Halvex adds /v1 itself.`],
];

/** The card's plain text fields: key, label, help, placeholder. */
const TEXT_FIELDS: [keyof AiMachine & ("name" | "endpoint" | "share"), string, string, string][] = [
  ["name", "Name", "What you will call it in Halvex.", "Studio PC"],
  ["endpoint", "Address", "The address the model server printed.", EXAMPLE_ADDRESS],
  [
    "share",
    "Shared folder",
    "A folder both computers can see, so files can be handed over without going through the model.",
    "/mnt/studio-pc/projects",
  ],
];

function statusWord(machine: AiMachine, check: MachineCheck | undefined): string {
  if (!machine.endpoint.trim()) return "Needs an address";
  if (!check || check.busy) return "Checking…";
  return check.ok ? "Connected" : "Offline";
}

function subtitle(machine: AiMachine): string {
  if (!machine.endpoint.trim()) return "No address yet";
  const parts = [machine.name.trim() ? endpointHost(machine.endpoint) : "", machine.model.trim()].filter(Boolean);
  return parts.length ? parts.join(" · ") : "Not checked yet";
}

function useSecretStoreMissing(): boolean {
  const [state, setState] = useState(secretStoreState);
  useEffect(() => onSecretStoreState(setState), []);
  return state === "unavailable";
}

export function AiMachinesSettings() {
  const actions = useAppActions();
  const machines = useAppSelector((s) => s.settings.machines);
  const defaultMachineId = useAppSelector((s) => s.settings.defaultMachineId);
  const localChores = useAppSelector((s) => s.settings.localChores);
  const latest = useRef<AiMachine[]>(machines);
  latest.current = machines;
  const [openId, setOpenId] = useState<string | null>(machines.length === 1 ? machines[0].id : null);
  const noSecretStore = useSecretStoreMissing();

  const store = useCallback(
    (list: AiMachine[], extra: { defaultMachineId?: string } = {}) => {
      latest.current = list;
      actions.updateSettings({ machines: list, ...extra });
    },
    [actions],
  );
  // Quick successive edits each start from the latest list, not from the render they came from.
  const update = useCallback(
    (id: string, patch: (m: AiMachine) => Partial<AiMachine>) =>
      store(latest.current.map((m) => (m.id === id ? { ...m, ...patch(m) } : m))),
    [store],
  );
  const { checks, check, forget } = useMachineChecks(latest, update);

  const add = () => {
    const machine = newMachine({ id: makeId("machine"), name: latest.current.length === 0 ? "My AI machine" : "" });
    store([...latest.current, machine], defaultMachineId ? {} : { defaultMachineId: machine.id });
    setOpenId(machine.id);
  };
  const remove = (id: string) => {
    const rest = latest.current.filter((m) => m.id !== id);
    forget(id);
    store(rest, defaultMachineId === id ? { defaultMachineId: rest[0]?.id ?? "" } : {});
  };
  const setOptions = (id: string, model: string, options: ModelOptions) =>
    update(id, (m) => ({ modelOptions: { ...(m.modelOptions ?? {}), [model]: options } }));

  return (
    <SettingsPage
      title="AI machines"
      subtitle="Another computer that runs a model for Halvex. Add as many as you like; one is the default."
    >
      <SettingsGroup
        title="Setting one up"
        description="Any machine serving an OpenAI-compatible API works — LM Studio, Ollama, llama.cpp, vLLM."
      >
        <ol className="ms">
          {STEPS.map(([title, text]) => (
            <li key={title}>
              <strong>{title}</strong> {text}
            </li>
          ))}
        </ol>
      </SettingsGroup>
      <SettingsGroup
        title="Your machines"
        description={
          machines.length >= 2
            ? "Halvex uses the default one. Switch which that is any time — nothing else changes."
            : "Work that runs on a machine — Factory loops, Agents mode, commit messages — is unmetered."
        }
      >
        {noSecretStore && <p className="m-note">No secret store is running, so access tokens are kept for this session only.</p>}
        {machines.length === 0 ? (
          <EmptyState
            icon="sparkles"
            title="No machines yet"
            body="Add the address of a model server and Halvex will run work on it instead of a metered API."
            action={
              <Button variant="primary" icon="plus" onClick={add}>
                Add a machine
              </Button>
            }
          />
        ) : (
          <>
            {machines.map((m) => (
              <MachineCard
                key={m.id}
                machine={m}
                isDefault={m.id === defaultMachineId}
                open={openId === m.id}
                check={checks[m.id]}
                onToggle={() => setOpenId(openId === m.id ? null : m.id)}
                onChange={(patch) => update(m.id, () => patch)}
                onCheck={() => check(m.id)}
                onDefault={() => actions.updateSettings({ defaultMachineId: m.id })}
                onRemove={() => remove(m.id)}
                onOptions={(model, options) => setOptions(m.id, model, options)}
              />
            ))}
            <Button icon="plus" onClick={add}>
              Add another machine
            </Button>
          </>
        )}
      </SettingsGroup>
      {machines.length > 0 && (
        <SettingsGroup title="What runs there" description="All of it goes to the default machine, so none of it is metered.">
          <SettingRow
            label="Let it write commit messages"
            help="Throwaway text — a commit message from your staged diff — goes to your machine instead of a paid model."
          >
            <SettingSwitch
              label="Let it write commit messages"
              checked={localChores}
              onChange={(on) => actions.updateSettings({ localChores: on })}
            />
          </SettingRow>
          <p className="m-note">
            A Factory loop or a Thread pane set to AI machine runs there too, unmetered, so it can retry as often as it needs.
          </p>
        </SettingsGroup>
      )}
    </SettingsPage>
  );
}

function textField(
  [key, label, help, placeholder]: (typeof TEXT_FIELDS)[number],
  machine: AiMachine,
  onChange: (patch: Partial<AiMachine>) => void,
) {
  return (
    <SettingRow key={key} label={label} help={help}>
      <input
        className="text-input"
        aria-label={label}
        value={machine[key]}
        placeholder={placeholder}
        onChange={(e) => onChange({ [key]: e.target.value })}
      />
    </SettingRow>
  );
}

function MachineCard({
  machine,
  isDefault,
  open,
  check,
  onToggle,
  onChange,
  onCheck,
  onDefault,
  onRemove,
  onOptions,
}: {
  machine: AiMachine;
  isDefault: boolean;
  open: boolean;
  check: MachineCheck | undefined;
  onToggle(): void;
  onChange(patch: Partial<AiMachine>): void;
  onCheck(): void;
  onDefault(): void;
  onRemove(): void;
  onOptions(model: string, options: ModelOptions): void;
}) {
  const word = statusWord(machine, check);
  const dot = word === "Connected" ? "on" : word === "Checking…" ? "checking" : "off";
  const listed = check ? (check.busy || !check.ok ? [] : check.models) : (machine.knownModels ?? []);
  const choices = [...listed, machine.model].filter((id, i, all) => id && all.indexOf(id) === i);
  const roster = check && !check.busy && check.ok ? check.details : null;
  return (
    <div className={classNames("mc", open && "open")} data-machine-id={machine.id}>
      <button type="button" className="mc-head" aria-expanded={open} onClick={onToggle}>
        <span className={`mc-dot mc-dot-${dot}`} title={word} />
        <span className="mc-name">{machineLabel(machine)}</span>
        <span className="mc-sub">{subtitle(machine)}</span>
        <span className="mc-status">{word}</span>
        {isDefault && <span className="mc-default">Default</span>}
      </button>
      {open && (
        <div className="mc-body">
          {TEXT_FIELDS.slice(0, 2).map((f) => textField(f, machine, onChange))}
          <SettingRow label="Default model" help="Used when a pane or role chooses the machine default.">
            <select
              className="text-input"
              aria-label="Default model"
              value={machine.model}
              onChange={(e) => onChange({ model: e.target.value })}
            >
              {!machine.model && <option value="">Select a model</option>}
              {choices.map((id) => (
                <option key={id} value={id}>
                  {modelLabel(id)}
                </option>
              ))}
            </select>
          </SettingRow>
          <ModelPreferencesCard machine={machine} roster={roster} onOptions={onOptions} />
          {textField(TEXT_FIELDS[2], machine, onChange)}
          <SettingRow label="Access token" help="Only if that server asks for one. Stored on this PC and sent nowhere else.">
            <input
              className="text-input"
              aria-label="Access token"
              type="password"
              value={machine.token}
              onChange={(e) => onChange({ token: e.target.value })}
            />
          </SettingRow>
          <div className="mc-actions">
            <Button size="sm" icon="refresh" disabled={!!check?.busy || !machine.endpoint.trim()} onClick={onCheck}>
              Test connection
            </Button>
            {!isDefault && (
              <Button size="sm" onClick={onDefault}>
                Use by default
              </Button>
            )}
            <Button size="sm" icon="trash" onClick={onRemove}>
              Remove
            </Button>
          </div>
          {check && !check.busy && check.text && (
            <p className={classNames("m-check", check.ok ? "ok" : "failed")}>
              {check.ok ? "●" : "○"} {check.text}
            </p>
          )}
        </div>
      )}
    </div>
  );
}
