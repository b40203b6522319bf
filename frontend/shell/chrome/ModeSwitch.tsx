import { useApp } from "../ui/app-store";
import { useAttentionCounts } from "./attention";
import { appModes, badgeText } from "./modes";

export function ModeSwitch() {
  const { state, actions } = useApp();
  const { byMode } = useAttentionCounts();
  const onStage = state.view === "workspace";
  const index = appModes.findIndex((m) => m.id === state.settings.appMode);
  return (
    <div className="mode-switch" role="radiogroup" aria-label="App mode">
      {onStage && index >= 0 && <span className="mode-thumb" style={{ transform: `translateX(calc(var(--seg-w) * ${index}))` }} />}
      {appModes.map((mode, i) => {
        const count = byMode[mode.id];
        const checked = onStage && state.settings.appMode === mode.id;
        return (
          <button
            key={mode.id}
            type="button"
            role="radio"
            aria-checked={checked}
            className="mode-seg"
            title={`${mode.hint}  (Ctrl+${i + 1})`}
            onClick={() => {
              if (state.settings.appMode !== mode.id) actions.updateSettings({ appMode: mode.id });
              if (state.view !== "workspace") actions.setView("workspace");
            }}
          >
            {mode.label}
            {count > 0 && (
              <span className="mode-badge" aria-label={`${count} new`}>
                {badgeText(count)}
              </span>
            )}
          </button>
        );
      })}
    </div>
  );
}
