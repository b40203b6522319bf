// The theme picker: a filter by mode and one preview card per theme.
import { useState } from "react";
import { themes, type ThemeRecord } from "../../ui/themes";
import { useAppActions, useAppSelector } from "../../ui/app-store";
import { classNames } from "../../ui/Button";
import { Icon } from "../../ui/Icon";
import { SettingsPage } from "../../ui/settings-blocks";
import { themeFilters, themesFor, type ThemeFilterId } from "./sections";

function ThemeCard({ theme, active, onChoose }: { theme: ThemeRecord; active: boolean; onChoose(): void }) {
  const { bg, bar, accent } = theme.preview;
  return (
    <button type="button" className={classNames("theme-card", active && "active")} aria-pressed={active} onClick={onChoose}>
      <span className="theme-preview" style={{ background: bg }} aria-hidden>
        <span className="theme-preview-dots">
          <i />
          <i />
          <i />
        </span>
        <span className="theme-preview-bar" style={{ background: bar }} />
        <span className="theme-preview-bar short" style={{ background: bar }} />
        <span className="theme-preview-accent" style={{ background: accent }} />
        {active && (
          <span className="theme-preview-active" style={{ color: accent }}>
            ● ACTIVE
          </span>
        )}
      </span>
      <span className="theme-caption">
        <span className="theme-name">
          <strong>{theme.name}</strong>
          <Icon name={theme.mode === "dark" ? "moon" : "sun"} size={12} />
          {active && <Icon name="check" size={12} className="theme-check" />}
        </span>
        <span className="theme-desc">{theme.description}</span>
      </span>
    </button>
  );
}

export function AppearanceSettings() {
  const actions = useAppActions();
  const currentTheme = useAppSelector((s) => s.settings.theme);
  const [filter, setFilter] = useState<ThemeFilterId>("all");
  return (
    <SettingsPage title="Appearance" subtitle="Pick a theme — it applies instantly." wide>
      <div className="theme-filters" role="tablist" aria-label="Filter themes by mode">
        {themeFilters.map((f) => (
          <button
            key={f.id}
            type="button"
            role="tab"
            aria-selected={filter === f.id}
            className={classNames("theme-filter", filter === f.id && "active")}
            onClick={() => setFilter(f.id)}
          >
            {f.icon && <Icon name={f.icon} size={12} />}
            {f.label}
          </button>
        ))}
      </div>
      <div className="theme-grid">
        {themesFor(themes, filter).map((theme) => (
          <ThemeCard
            key={theme.id}
            theme={theme}
            active={currentTheme === theme.id}
            onChoose={() => actions.updateSettings({ theme: theme.id })}
          />
        ))}
      </div>
    </SettingsPage>
  );
}
