// Switches a pane to another coding CLI, model or custom command.
import { useEffect, useState, useSyncExternalStore } from "react";
import { Icon } from "../ui/Icon";
import { Button } from "../ui/Button";
import { Modal } from "../ui/Modal";
import { agentCliCatalog, cliForCommand, cliModels, commandModel, rememberCommandModel, type AgentCli } from "./model/catalog";
import { useCliAvailability } from "./cliAvailability";
import { customModelsStore } from "../state/customModels";

export interface CliPickerProps {
  open: boolean;
  currentCommand?: string;
  onPick(command: string, tag: string): void;
  onClose(): void;
}

function currentRow(command: string): AgentCli | undefined {
  return cliForCommand(command) ?? agentCliCatalog.find((c) => (c.command ?? "") === command.trim());
}

export function CliPicker({ open, currentCommand = "", onPick, onClose }: CliPickerProps) {
  const { isMissing } = useCliAvailability();
  useSyncExternalStore(customModelsStore.subscribe, customModelsStore.snapshot);
  const [customOpen, setCustomOpen] = useState(false);
  const [customText, setCustomText] = useState("");

  useEffect(() => {
    if (open) {
      setCustomOpen(false);
      setCustomText("");
    }
  }, [open]);

  const current = currentRow(currentCommand);
  const currentModel = commandModel(currentCommand);

  const pick = (command: string, tag: string) => {
    if (tag === "CMD") rememberCommandModel(command);
    onPick(command, tag);
    onClose();
  };
  const runCustom = () => {
    const text = customText.trim();
    if (text) pick(text, "CMD");
  };

  return (
    <Modal open={open} title="Switch terminal CLI" onClose={onClose}>
      <div className="cli-picker">
        {agentCliCatalog.map((row) => {
          const isCurrent = current?.id === row.id;
          if (row.custom) {
            return (
              <div key={row.id} className="cli-row-group">
                <button type="button" className="cli-row" onClick={() => setCustomOpen((v) => !v)}>
                  <Icon name="sparkles" />
                  <span className="cli-row-name">{row.name}</span> <span className="cli-row-hint">{row.hint}</span>
                  <span className="cli-row-tag">{row.tag}</span>
                </button>
                {customOpen && (
                  <div className="cli-custom">
                    <input
                      autoFocus
                      className="cli-custom-input"
                      placeholder="e.g. claude --model opus"
                      value={customText}
                      onChange={(e) => setCustomText(e.target.value)}
                      onKeyDown={(e) => {
                        if (e.key === "Enter" && !e.nativeEvent.isComposing) {
                          e.preventDefault();
                          runCustom();
                        }
                      }}
                    />
                    <Button size="sm" variant="primary" disabled={customText.trim() === ""} onClick={runCustom}>
                      Run
                    </Button>
                  </div>
                )}
              </div>
            );
          }
          const missing = isMissing(row.id);
          const tooltip = missing ? `Not found on this machine${row.install ? ` — install: ${row.install}` : ""}` : undefined;
          const models = cliModels(row.id);
          return (
            <div key={row.id} className="cli-row-group">
              <button
                type="button"
                className={`cli-row${isCurrent ? " is-current" : ""}`}
                title={tooltip}
                onClick={() => pick(row.command ?? "", row.tag ?? "")}
              >
                <Icon name={row.id === "none" ? "terminal" : "sparkles"} />
                <span className="cli-row-name">{row.name}</span>
                <span className="cli-row-hint">{missing ? "Not installed" : row.hint}</span>
                {row.tag && <span className="cli-row-tag">{row.tag}</span>}
                {isCurrent && <span className="cli-row-current">current</span>}
              </button>
              {models.length > 0 && (
                <div className="cli-models">
                  <button
                    type="button"
                    className={`cli-chip${isCurrent && !currentModel ? " is-current" : ""}`}
                    onClick={() => pick(row.command ?? "", row.tag ?? "")}
                  >
                    Default
                  </button>
                  {models.map((m) => (
                    <button
                      key={m.id}
                      type="button"
                      title={m.hint ?? m.id}
                      className={`cli-chip${isCurrent && currentModel === m.id ? " is-current" : ""}`}
                      onClick={() => pick(`${row.command} --model ${m.id}`, row.tag ?? "")}
                    >
                      {m.name}
                    </button>
                  ))}
                </div>
              )}
            </div>
          );
        })}
      </div>
    </Modal>
  );
}
