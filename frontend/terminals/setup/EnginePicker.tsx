// The engine of one designer pane: an agent CLI with its model and access level, a custom command,
// or a shell.
import { useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore, type MouseEvent } from "react";
import { createPortal } from "react-dom";
import { classNames } from "../../ui/Button";
import { copyText } from "../../ui/clipboard";
import { Icon } from "../../ui/Icon";
import { useOverlayLayer } from "../../ui/overlay-stack";
import {
  accessLevels,
  cliById,
  cliModels,
  cliSupportsAccess,
  rememberCommandModel,
  setupChoices,
  type PaneSlot,
  type SetupChoice,
} from "../model/catalog";
import { useCliAvailability } from "../cliAvailability";
import { addCustomModel, customModelsStore, removeCustomModel } from "../../state/customModels";

const EDGE = 8;
const GAP = 6;
const COPIED_MS = 1_400;

export interface AnchorRect {
  left: number;
  top: number;
  bottom: number;
}

/** Below the anchor, or above it when it would pass the window's bottom; always inside the window. */
export function pickerPlacement(anchor: AnchorRect, picker: { width: number; height: number }, win: { width: number; height: number }) {
  const left = Math.max(EDGE, Math.min(anchor.left, win.width - picker.width - EDGE));
  let top = anchor.bottom + GAP;
  if (top + picker.height > win.height - EDGE) top = Math.max(EDGE, anchor.top - GAP - picker.height);
  return { left, top };
}

export interface EnginePickerProps {
  anchor: AnchorRect;
  value: PaneSlot;
  onPick(slot: PaneSlot): void;
  onClose(): void;
}

function InstallHint({ choice }: { choice: SetupChoice }) {
  const row = cliById(choice.id);
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(t);
  }, [copied]);
  return (
    <div className="engine-missing">
      <code>{row.command}</code> wasn't found on this machine.
      {row.install ? (
        <>
          {" Install it with:"}
          <button
            type="button"
            className="engine-install"
            title="Copy the install command"
            onClick={() => {
              void copyText(row.install!);
              setCopied(true);
            }}
          >
            <code>{row.install}</code>
            <Icon name={copied ? "check" : "copy"} size={12} />
          </button>
        </>
      ) : (
        " Install it, then reopen this menu."
      )}
    </div>
  );
}

function ModelChips({ value, onPick, onClose }: { value: PaneSlot; onPick(slot: PaneSlot): void; onClose(): void }) {
  const row = cliById(value.id);
  const [adding, setAdding] = useState(false);
  const [text, setText] = useState("");
  const pickModel = (model: string | undefined) => {
    onPick({ ...value, model });
    onClose();
  };
  const add = () => {
    const id = addCustomModel(row.id, text);
    if (!id) return;
    setAdding(false);
    setText("");
    pickModel(id);
  };
  const onChip = (e: MouseEvent, id: string, custom: boolean) => {
    if (e.altKey && custom) {
      removeCustomModel(row.id, id);
      if (value.model === id) onPick({ ...value, model: undefined });
      return;
    }
    pickModel(id);
  };
  return (
    <div className="engine-sub">
      <div className="engine-chips" role="group" aria-label="Model">
        <button
          type="button"
          className={classNames("engine-chip", !value.model && "on")}
          title={`Use ${row.name}'s own configured default model`}
          onClick={() => pickModel(undefined)}
        >
          Default
        </button>
        {cliModels(row.id).map((m) => (
          <button
            key={m.id}
            type="button"
            className={classNames("engine-chip", value.model === m.id && "on")}
            title={m.custom ? `${m.id} — Alt-click to remove` : m.hint || m.id}
            onClick={(e) => onChip(e, m.id, m.custom === true)}
          >
            {m.name}
          </button>
        ))}
        <button
          type="button"
          className={classNames("engine-chip", adding && "on")}
          title="Add a model by id"
          onClick={() => setAdding((a) => !a)}
        >
          +
        </button>
      </div>
      {adding && (
        <div className="engine-field">
          <input
            autoFocus
            value={text}
            placeholder="Model id, e.g. claude-opus-5"
            aria-label="Model id"
            onChange={(e) => setText(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter" && !e.nativeEvent.isComposing) {
                e.preventDefault();
                add();
              }
            }}
          />
          <button type="button" className="engine-field-btn" onClick={add}>
            Add
          </button>
        </div>
      )}
    </div>
  );
}

function AccessChips({ value, onPick }: { value: PaneSlot; onPick(slot: PaneSlot): void }) {
  const current = value.permission ?? "ask";
  return (
    <div className="engine-sub">
      <div className="engine-sub-title">Access</div>
      <div className="engine-chips" role="group" aria-label="Access">
        {accessLevels
          .filter((level) => cliSupportsAccess(value.id, level.id))
          .map((level) => (
            <button
              key={level.id}
              type="button"
              className={classNames("engine-chip", current === level.id && "on")}
              title={level.hint}
              onClick={() => onPick({ id: value.id, model: value.model, permission: level.id === "ask" ? undefined : level.id })}
            >
              {level.name}
            </button>
          ))}
      </div>
    </div>
  );
}

function CustomField({ initial, onSet }: { initial: string; onSet(command: string): void }) {
  const [text, setText] = useState(initial);
  const set = () => {
    if (text.trim() === "") return;
    onSet(text);
  };
  return (
    <div className="engine-field">
      <input
        autoFocus
        value={text}
        placeholder="Command, e.g. my-agent --flag"
        aria-label="Custom command"
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && !e.nativeEvent.isComposing) {
            e.preventDefault();
            set();
          }
        }}
      />
      <button type="button" className="engine-field-btn" onClick={set}>
        Set
      </button>
    </div>
  );
}

export function EnginePicker({ anchor, value, onPick, onClose }: EnginePickerProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState<{ left: number; top: number } | null>(null);
  const [customOpen, setCustomOpen] = useState(false);
  const { isMissing } = useCliAvailability();
  const isTop = useOverlayLayer(true);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  // The model chips follow the user's own model list.
  useSyncExternalStore(customModelsStore.subscribe, customModelsStore.snapshot);

  const place = () => {
    const el = ref.current;
    if (!el) return;
    const r = el.getBoundingClientRect();
    const next = pickerPlacement(anchor, { width: r.width, height: r.height }, { width: window.innerWidth, height: window.innerHeight });
    setPos((p) => (p && p.left === next.left && p.top === next.top ? p : next));
  };
  // Measured after every render: the content changes its height as sections open and close.
  useLayoutEffect(place);
  useEffect(() => {
    window.addEventListener("resize", place);
    return () => window.removeEventListener("resize", place);
  });

  useEffect(() => {
    const onDown = (e: Event) => {
      if (ref.current && e.target instanceof Node && ref.current.contains(e.target)) return;
      closeRef.current();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || !isTop()) return;
      e.preventDefault();
      e.stopPropagation();
      closeRef.current();
    };
    window.addEventListener("pointerdown", onDown, true);
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("pointerdown", onDown, true);
      window.removeEventListener("keydown", onKey, true);
    };
  }, [isTop]);

  const pickAgent = (choice: SetupChoice) => {
    if (choice.custom) {
      setCustomOpen(true);
      return;
    }
    setCustomOpen(false);
    const row = cliById(choice.id);
    const permission = value.permission && cliSupportsAccess(choice.id, value.permission) ? value.permission : undefined;
    if (row.command || row.permissions) {
      onPick({ id: choice.id, model: value.id === choice.id ? value.model : undefined, permission });
      return;
    }
    onPick({ id: choice.id });
    onClose();
  };

  const agents = setupChoices.filter((c) => c.group === "agent");
  const shells = setupChoices.filter((c) => c.group === "shell");
  const chosen = cliById(value.id);

  return createPortal(
    <div
      ref={ref}
      className="engine-picker"
      role="dialog"
      aria-label="Choose engine"
      style={{ left: pos?.left ?? 0, top: pos?.top ?? 0, visibility: pos ? "visible" : "hidden" }}
    >
      <div className="engine-group-title">Agents</div>
      {agents.map((choice) => {
        const missing = isMissing(choice.id);
        const selected = value.id === choice.id;
        return (
          <div key={choice.id}>
            <button
              type="button"
              className={classNames("engine-row", selected && "selected")}
              title={missing ? `${choice.name} wasn't found on this machine` : undefined}
              onClick={() => pickAgent(choice)}
            >
              <Icon name="sparkles" size={13} />
              <span className="engine-row-name">{choice.name}</span>
              {selected && <Icon name="check" size={13} className="engine-check" />}{" "}
              <span className={classNames("engine-row-tag", missing && "missing")}>{missing ? "Not installed" : choice.tag}</span>
            </button>
            {choice.custom && customOpen && (
              <CustomField
                initial={value.id === "custom" ? (value.customCommand ?? "") : ""}
                onSet={(text) => {
                  rememberCommandModel(text);
                  onPick({ id: "custom", customCommand: text.trim() });
                  onClose();
                }}
              />
            )}
            {selected && !choice.custom && (
              <>
                {missing && <InstallHint choice={choice} />}
                {chosen.command && <ModelChips value={value} onPick={onPick} onClose={onClose} />}
                {chosen.permissions && <AccessChips value={value} onPick={onPick} />}
              </>
            )}
          </div>
        );
      })}
      <div className="engine-group-title">Shells</div>
      {shells.map((choice) => (
        <button
          key={choice.id}
          type="button"
          className={classNames("engine-row", value.id === choice.id && "selected")}
          onClick={() => {
            onPick({ id: choice.id });
            onClose();
          }}
        >
          <Icon name="terminal" size={13} />
          <span className="engine-row-name">{choice.name}</span>
          {value.id === choice.id && <Icon name="check" size={13} className="engine-check" />}
        </button>
      ))}
    </div>,
    document.body,
  );
}
