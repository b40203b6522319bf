// The building blocks every settings page is made of, shared by the shell's pages and the pages
// other areas hang into the settings view.
import type { ReactNode } from "react";
import { classNames } from "./Button";
import { Icon } from "./Icon";
import "./settings-blocks.css";

export function SettingsPage({
  title,
  subtitle,
  wide = false,
  children,
}: {
  title: ReactNode;
  subtitle?: ReactNode;
  wide?: boolean;
  children?: ReactNode;
}) {
  return (
    <section className={classNames("settings-page", wide && "settings-page-wide")}>
      <h2 className="settings-page-title">{title}</h2>
      {subtitle && <p className="settings-page-subtitle">{subtitle}</p>}
      {children}
    </section>
  );
}

export function SettingsGroup({ title, description, children }: { title: ReactNode; description?: ReactNode; children?: ReactNode }) {
  return (
    <div className="settings-group" role="group" aria-label={typeof title === "string" ? title : undefined}>
      <h3 className="settings-group-title">{title}</h3>
      {description && <p className="settings-group-description">{description}</p>}
      <div className="settings-group-rows">{children}</div>
    </div>
  );
}

/** A label with its help text on the left and the control on the right (under it when stacked). */
export function SettingRow({
  label,
  help,
  stacked = false,
  children,
}: {
  label: ReactNode;
  help?: ReactNode;
  stacked?: boolean;
  children?: ReactNode;
}) {
  return (
    <div className={classNames("setting-row", stacked && "setting-row-stacked")}>
      <div className="setting-row-label">
        <div className="setting-row-name">{label}</div>
        {help && <div className="setting-row-help">{help}</div>}
      </div>
      {children !== undefined && <div className="setting-row-control">{children}</div>}
    </div>
  );
}

export function SettingSwitch({
  checked,
  onChange,
  disabled = false,
  label,
}: {
  checked: boolean;
  onChange(value: boolean): void;
  disabled?: boolean;
  label?: string;
}) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      disabled={disabled}
      className={classNames("setting-switch", checked && "on")}
      onClick={() => !disabled && onChange(!checked)}
    >
      <span className="setting-switch-knob" />
    </button>
  );
}

export interface RadioCardPill {
  label: string;
  kind?: "accent" | "plain" | "warn";
}

export function RadioCard({
  selected,
  onSelect,
  title,
  pill,
  desc,
  disabled = false,
}: {
  selected: boolean;
  onSelect(): void;
  title: ReactNode;
  pill?: RadioCardPill;
  desc?: ReactNode;
  disabled?: boolean;
}) {
  return (
    <button
      type="button"
      role="radio"
      aria-checked={selected}
      disabled={disabled}
      className={classNames("radio-card", selected && "selected")}
      onClick={() => !disabled && onSelect()}
    >
      <span className="radio-card-dot" aria-hidden />
      <span className="radio-card-text">
        <span className="radio-card-title">
          {title}
          {pill && <span className={classNames("radio-card-pill", `pill-${pill.kind ?? "plain"}`)}>{pill.label}</span>}
        </span>
        {desc && <span className="radio-card-desc">{desc}</span>}
      </span>
    </button>
  );
}

/** A statement that is not a setting, after a check mark. */
export function PolicyLine({ children }: { children: ReactNode }) {
  return (
    <div className="policy-line">
      <Icon name="check" size={14} />
      <span>{children}</span>
    </div>
  );
}

export function RangeSlider({
  min,
  max,
  value,
  suffix = "",
  onChange,
  label,
}: {
  min: number;
  max: number;
  value: number;
  suffix?: string;
  onChange(value: number): void;
  label?: string;
}) {
  return (
    <div className="range-slider">
      <input
        type="range"
        min={min}
        max={max}
        step={1}
        value={value}
        aria-label={label}
        onChange={(e) => onChange(Number(e.target.value))}
      />
      <span className="range-slider-value">
        {value}
        {suffix}
      </span>
    </div>
  );
}
